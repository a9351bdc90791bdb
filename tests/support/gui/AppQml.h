// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::test::appqml {

// The imports of a test window's QML: the module of AppWindow and those of the components the
// tests put into it.
inline constexpr char imports[] =
    "import Nimbral.Controls\n"
    "import Nimbral.Access\n"
    "import Nimbral.Attachments\n"
    "import Nimbral.Chats\n"
    "import Nimbral.Composer\n"
    "import Nimbral.Home\n"
    "import Nimbral.Settings\n"
    "import Nimbral.Shell\n"
    "import Nimbral.Sync\n"
    "import Nimbral.Workspace\n";

}  // namespace nimbral::test::appqml
