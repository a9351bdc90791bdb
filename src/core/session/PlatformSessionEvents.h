// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/session/SessionEvents.h"

#include <memory>

namespace nimbral {

// The session events of the platform the app runs on: LinuxSessionEvents over the system and the
// session bus on Linux. On Windows the session notifications (WTSRegisterSessionNotification,
// WM_POWERBROADCAST) belong to the Windows layer and are not there yet: the events report
// nothing, and only the idle time locks.
std::unique_ptr<SessionEvents> makePlatformSessionEvents();

}  // namespace nimbral
