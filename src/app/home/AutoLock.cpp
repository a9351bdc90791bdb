// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/home/AutoLock.h"

#include "app/home/VaultWorkspaceHost.h"
#include "app/settings/AutoLockPreference.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <utility>

namespace nimbral {

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TabletPress:
            return true;
        default:
            return false;
    }
}

}  // namespace

AutoLock::AutoLock(VaultWorkspaceHost& host, AutoLockPreference& preference, AppDurations durations,
                   QObject* parent)
    : QObject(parent), _host(host), _preference(preference), _durations(durations) {
    _idleTimer.setSingleShot(true);
    _idleTimer.setObjectName(QStringLiteral("autoLockTimer"));
    // A coarse timer of many minutes runs to the second and would not move for input within it.
    _idleTimer.setTimerType(Qt::PreciseTimer);
    connect(&_idleTimer, &QTimer::timeout, this, &AutoLock::lockNow);
    connect(&_host, &VaultWorkspaceHost::homeChanged, this, &AutoLock::restartIdleTime);
    connect(&_host, &VaultWorkspaceHost::homeChanged, this, &AutoLock::allowSleepWhenLocked);
    connect(&_preference, &AutoLockPreference::changed, this, &AutoLock::restartIdleTime);
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    restartIdleTime();
}

AutoLock::~AutoLock() {
    // The timer below is destroyed before the QObject base, and its removal as a child is itself an
    // event that the application's filters see: stop filtering while this object is still whole.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->removeEventFilter(this);
    }
}

void AutoLock::watch(SessionEvents& events) {
    connect(&events, &SessionEvents::lockRequested, this,
            [this, source = &events](SessionEvents::Reason reason) {
                lockNow();
                if (reason == SessionEvents::Reason::Sleeping) {
                    _sleepWaiting = source;
                    allowSleepWhenLocked();
                }
            });
}

void AutoLock::allowSleepWhenLocked() {
    // The ended workspace stays readable until it is destroyed; only then is the vault gone.
    if (_sleepWaiting && _host.workspace() == nullptr) {
        const QPointer<SessionEvents> events = std::exchange(_sleepWaiting, nullptr);
        events->lockedForSleep();
    }
}

void AutoLock::lockNow() {
    _idleTimer.stop();
    VaultWorkspace* workspace = _host.workspace();
    if (workspace != nullptr && !workspace->isEnded() && !workspace->lockPending()) {
        workspace->lockAfterSave();
    }
}

bool AutoLock::eventFilter(QObject* watched, QEvent* event) {
    // Every input event also reaches the items inside a window: count it once, at the window.
    if (isUserInput(event->type()) && watched->isWindowType() && _idleTimer.isActive()) {
        _idleTimer.start();
    }
    return QObject::eventFilter(watched, event);
}

void AutoLock::restartIdleTime() {
    const VaultWorkspace* workspace = _host.workspace();
    const std::optional<std::chrono::milliseconds> limit =
        AutoLockPreference::idleLimit(_preference.choice(), _durations);
    if (workspace == nullptr || workspace->isEnded() || !limit) {
        _idleTimer.stop();
        return;
    }
    _idleTimer.start(*limit);
}

}  // namespace nimbral
