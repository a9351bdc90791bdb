#pragma once

namespace nimbral::test::appqml {

// Where the tests find the app's QML: the one place that names its modules.

// The imports of a test window's QML: the module of AppWindow and those of the components the
// tests put into it.
inline constexpr char imports[] = "import Nimbral\n";

// The folder below which the modules' qmldir files sit (qrc:/Nimbral/qmldir).
inline constexpr char importPath[] = "qrc:/";

// The window program's root component.
inline constexpr char mainUrl[] = "qrc:/Nimbral/Main.qml";

}  // namespace nimbral::test::appqml
