// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

namespace nimbral {

// What the desktop session tells the app that should lock an open vault: the screen locked, the
// machine is about to sleep, or the session ends. The platform's implementation listens to the
// operating system (LinuxSessionEvents over D-Bus); this base reports nothing, and tests emit
// lockRequested themselves.
class SessionEvents : public QObject {
    Q_OBJECT

public:
    enum class Reason { ScreenLocked, Sleeping, SessionEnding };
    Q_ENUM(Reason)

    explicit SessionEvents(QObject* parent = nullptr) : QObject(parent) {}

    // The app calls this once what a Sleeping request asked for is done (the vault is locked, or
    // none was open): the platform may let the machine sleep now.
    void lockedForSleep() { Q_EMIT sleepMayProceed(); }

Q_SIGNALS:
    void lockRequested(nimbral::SessionEvents::Reason reason);
    void sleepMayProceed();
    // The machine woke from sleep: connections opened before may be dead without knowing it.
    void resumed();
};

}  // namespace nimbral
