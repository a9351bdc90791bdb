// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/session/PlatformSessionEvents.h"

#ifdef Q_OS_LINUX
#include "core/session/LinuxSessionEvents.h"
#endif

namespace nimbral {

std::unique_ptr<SessionEvents> makePlatformSessionEvents() {
#ifdef Q_OS_LINUX
    return std::make_unique<LinuxSessionEvents>(QDBusConnection::systemBus(),
                                                QDBusConnection::sessionBus());
#else
    return std::make_unique<SessionEvents>();
#endif
}

}  // namespace nimbral
