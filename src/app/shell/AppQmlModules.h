#pragma once

#include <QUrl>

class QQmlEngine;

namespace nimbral {

// The app's window: the shell module's Main.qml.
QUrl appMainQmlUrl();

// Lets the engine find the app's QML modules, which are linked into the program.
void addAppQmlModules(QQmlEngine& engine);

}  // namespace nimbral
