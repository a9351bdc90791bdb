// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/session/LinuxSessionEvents.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace nimbral {

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
const QString login1Session = QStringLiteral("org.freedesktop.login1.Session");
const QString freedesktopScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString gnomeScreenSaver = QStringLiteral("org.gnome.ScreenSaver");

}  // namespace

LinuxSessionEvents::LinuxSessionEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                                       QObject* parent)
    : SessionEvents(parent), _systemBus(std::move(systemBus)), _sessionBus(std::move(sessionBus)) {
    if (_systemBus.isConnected()) {
        _systemBus.connect(login1Service, login1Path, login1Manager,
                           QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
        _systemBus.connect(login1Service, login1Path, login1Manager,
                           QStringLiteral("PrepareForShutdown"), this,
                           SLOT(onPrepareForShutdown(bool)));
        findOwnSession();
        takeSleepDelay();
        connect(this, &SessionEvents::sleepMayProceed, this,
                [this] { _sleepDelay = QDBusUnixFileDescriptor(); });
    }
    if (_sessionBus.isConnected()) {
        // Any sender: the screen saver's bus name differs between desktops. A forged signal can
        // only lock the vault.
        for (const QString& path :
             {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")}) {
            _sessionBus.connect(QString(), path, freedesktopScreenSaver,
                                QStringLiteral("ActiveChanged"), this,
                                SLOT(onScreenSaverActiveChanged(bool)));
        }
        _sessionBus.connect(QString(), QStringLiteral("/org/gnome/ScreenSaver"), gnomeScreenSaver,
                            QStringLiteral("ActiveChanged"), this,
                            SLOT(onScreenSaverActiveChanged(bool)));
    }
}

void LinuxSessionEvents::findOwnSession() {
    QDBusMessage call = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager,
                                                       QStringLiteral("GetSessionByPID"));
    call << static_cast<uint>(QCoreApplication::applicationPid());
    auto* watcher = new QDBusPendingCallWatcher(_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // Outside a logind session (a container, a test) there is no Lock to listen to.
                if (reply.isError()) {
                    return;
                }
                const QString path = reply.value().path();
                if (_systemBus.connect(login1Service, path, login1Session, QStringLiteral("Lock"),
                                       this, SLOT(onSessionLock()))) {
                    _sessionPath = path;
                }
            });
}

void LinuxSessionEvents::takeSleepDelay() {
    QDBusMessage call = QDBusMessage::createMethodCall(login1Service, login1Path, login1Manager,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Nimbral")
         << QStringLiteral("Vault блокируется перед сном") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                // Without logind (a container) or without descriptor passing the lock still
                // happens on PrepareForSleep, only without the delay.
                if (!reply.isError()) {
                    _sleepDelay = reply.value();
                }
            });
}

void LinuxSessionEvents::onPrepareForSleep(bool start) {
    if (start) {
        Q_EMIT lockRequested(Reason::Sleeping);
        return;
    }
    if (!_sleepDelay.isValid()) {
        takeSleepDelay();
    }
    Q_EMIT resumed();
}

void LinuxSessionEvents::onPrepareForShutdown(bool start) {
    if (start) {
        Q_EMIT lockRequested(Reason::SessionEnding);
    }
}

void LinuxSessionEvents::onSessionLock() {
    Q_EMIT lockRequested(Reason::ScreenLocked);
}

void LinuxSessionEvents::onScreenSaverActiveChanged(bool active) {
    if (active) {
        Q_EMIT lockRequested(Reason::ScreenLocked);
    }
}

}  // namespace nimbral
