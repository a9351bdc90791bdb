// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/session/SessionEvents.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

namespace nimbral {

// The session's signals on Linux, over D-Bus:
// - logind (org.freedesktop.login1 on the system bus): the manager's PrepareForSleep(true) before
//   the machine sleeps, PrepareForShutdown(true) before it shuts down, and Lock on this process's
//   own session (found with GetSessionByPID), which screen lockers and `loginctl lock-session`
//   trigger;
// - the screen savers on the session bus: ActiveChanged(true) of org.freedesktop.ScreenSaver
//   (at /org/freedesktop/ScreenSaver and KDE's /ScreenSaver) and of org.gnome.ScreenSaver.
// So that the lock (which saves first) is done before the machine sleeps, the app holds logind's
// "delay" inhibitor for sleep while it runs, lets it go once the app has locked for a sleep
// (sleepMayProceed), and takes a new one after waking. logind lets the machine sleep anyway after
// its own limit (InhibitDelayMaxSec, 5 s by default), so a lock that waits for a failing save
// never keeps it awake.
// A service that is missing simply never signals. The buses are parameters so that tests can
// serve a fake logind and screen saver on a private bus.
class LinuxSessionEvents final : public SessionEvents {
    Q_OBJECT

public:
    LinuxSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                       QObject* parent = nullptr);

    // True once this process's logind session is known and its Lock signal is listened to.
    bool watchesSessionLock() const { return !_sessionPath.isEmpty(); }
    // True while the sleep inhibitor is held.
    bool delaysSleep() const { return _sleepDelay.isValid(); }

private Q_SLOTS:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);
    void onSessionLock();
    void onScreenSaverActiveChanged(bool active);

private:
    void findOwnSession();
    void takeSleepDelay();

    QDBusConnection _systemBus;
    QDBusConnection _sessionBus;
    QString _sessionPath;
    // logind's end of it notices when the last copy of this descriptor is closed.
    QDBusUnixFileDescriptor _sleepDelay;
};

}  // namespace nimbral
