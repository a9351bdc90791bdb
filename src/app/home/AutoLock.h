// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/AppDurations.h"
#include "core/session/SessionEvents.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace nimbral {

class AutoLockPreference;
class VaultWorkspaceHost;

// Locks the open vault by itself: after the chosen time without input anywhere in the app, and
// when the session reports that the screen locked, the machine is about to sleep or the session
// ends. The lock is the workspace's ordinary one: it saves first, and when that save fails the
// lock waits for a save that succeeds (shown as pending in the top bar).
//
// Input is seen by an event filter on the whole application; each key, click, wheel turn, touch or
// mouse movement that reaches a window starts the idle time anew. The idle timer runs only while
// a vault is open and a time is chosen.
class AutoLock : public QObject {
    Q_OBJECT

public:
    AutoLock(VaultWorkspaceHost& host, AutoLockPreference& preference, AppDurations durations,
             QObject* parent = nullptr);
    ~AutoLock() override;

    // Locks on every lock request of these events. After a Sleeping request it tells them when
    // no vault is open any more (at once when none was), so that the machine sleeps only then.
    void watch(SessionEvents& events);

    // The vault locks now (the session asked, or the idle time is up).
    void lockNow();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Starts the idle time anew while a vault is open and a time is chosen, else stops it.
    void restartIdleTime();
    // Tells the events that asked for a lock before sleep, once no vault is open.
    void allowSleepWhenLocked();

    VaultWorkspaceHost& _host;
    AutoLockPreference& _preference;
    AppDurations _durations;
    // A child named "autoLockTimer", so that tests can watch it.
    QTimer _idleTimer{this};
    // The events whose Sleeping request waits for the lock to finish.
    QPointer<SessionEvents> _sleepWaiting;
};

}  // namespace nimbral
