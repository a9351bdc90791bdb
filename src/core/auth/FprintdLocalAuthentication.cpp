// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/FprintdLocalAuthentication.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QCoro/QCoroSignal>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>

#include <optional>

namespace nimbral {

namespace {

const QString service = QStringLiteral("net.reactivated.Fprint");
const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
const QString noSuchDevice = QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice");
const QString noEnrolledPrints = QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints");
const QString serviceUnknown = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");

QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString busName, QString path,
                               QString interface, QString method, QVariantList arguments = {}) {
    QDBusMessage message = QDBusMessage::createMethodCall(busName, path, interface, method);
    message.setArguments(arguments);
    const QDBusPendingCall pending = bus.asyncCall(message);
    co_return co_await pending;
}

QCoro::Task<QDBusMessage> callDevice(QDBusConnection bus, QString device, QString method,
                                     QVariantList arguments = {}) {
    return call(std::move(bus), service, std::move(device), deviceInterface, std::move(method),
                std::move(arguments));
}

bool isError(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage;
}

[[noreturn]] void fail(const QDBusMessage& reply) {
    throw LocalAuthenticationException(reply.errorName().toStdString());
}

}  // namespace

// Collects the device's VerifyStatus signals until one ends the verification.
class FprintdVerifyListener : public QObject {
    Q_OBJECT
public:
    std::optional<bool> outcome;

public Q_SLOTS:
    void onVerifyStatus(const QString& result, bool done) {
        // Retry results ("verify-retry-scan", "verify-swipe-too-short", …) keep it going.
        if (done && !outcome) {
            outcome = result == QLatin1String("verify-match");
            Q_EMIT finished(*outcome);
        }
    }

Q_SIGNALS:
    void finished(bool matched);
};

FprintdLocalAuthentication::FprintdLocalAuthentication(QDBusConnection bus,
                                                       std::chrono::milliseconds verifyTimeout)
    : _bus(std::move(bus)), _verifyTimeout(verifyTimeout) {}

QCoro::Task<QString> FprintdLocalAuthentication::defaultDevice() {
    QCoro::Task<QDBusMessage> request =
        call(_bus, service, managerPath, managerInterface, QStringLiteral("GetDefaultDevice"));
    const QDBusMessage reply = co_await std::move(request);
    if (isError(reply)) {
        fail(reply);
    }
    co_return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

QCoro::Task<bool> FprintdLocalAuthentication::canCheckBiometrics() {
    if (!_bus.isConnected()) {
        co_return false;
    }
    QCoro::Task<QDBusMessage> request =
        call(_bus, service, managerPath, managerInterface, QStringLiteral("GetDefaultDevice"));
    const QDBusMessage reply = co_await std::move(request);
    if (!isError(reply)) {
        co_return true;
    }
    // No fprintd or no reader: the device simply cannot check biometrics.
    if (reply.errorName() == noSuchDevice || reply.errorName() == serviceUnknown) {
        co_return false;
    }
    fail(reply);
}

QCoro::Task<bool> FprintdLocalAuthentication::isDeviceSupported() {
    if (!_bus.isConnected()) {
        co_return false;
    }
    // fprintd is started on demand, so being activatable counts as being there.
    const QString busService = QStringLiteral("org.freedesktop.DBus");
    const QString busPath = QStringLiteral("/org/freedesktop/DBus");
    // Arguments are built outside the co_await: GCC 12 cannot keep a braced list across it.
    const QVariantList name{service};
    QCoro::Task<QDBusMessage> askOwner =
        call(_bus, busService, busPath, busService, QStringLiteral("NameHasOwner"), name);
    const QDBusMessage owner = co_await std::move(askOwner);
    if (isError(owner)) {
        fail(owner);
    }
    if (owner.arguments().value(0).toBool()) {
        co_return true;
    }
    QCoro::Task<QDBusMessage> listActivatable =
        call(_bus, busService, busPath, busService, QStringLiteral("ListActivatableNames"));
    const QDBusMessage activatable = co_await std::move(listActivatable);
    if (isError(activatable)) {
        fail(activatable);
    }
    co_return activatable.arguments().value(0).toStringList().contains(service);
}

QCoro::Task<QList<BiometricKind>> FprintdLocalAuthentication::enrolledBiometrics() {
    QCoro::Task<QString> findDevice = defaultDevice();
    const QString device = co_await std::move(findDevice);
    // An empty user name means the calling user.
    const QVariantList callingUser{QString()};
    QCoro::Task<QDBusMessage> listFingers =
        callDevice(_bus, device, QStringLiteral("ListEnrolledFingers"), callingUser);
    const QDBusMessage reply = co_await std::move(listFingers);
    if (isError(reply)) {
        // fprintd reports "none enrolled" as an error of its own; it is an empty list here.
        if (reply.errorName() == noEnrolledPrints) {
            co_return QList<BiometricKind>{};
        }
        fail(reply);
    }
    if (reply.arguments().value(0).toStringList().isEmpty()) {
        co_return QList<BiometricKind>{};
    }
    co_return QList<BiometricKind>{BiometricKind::fingerprint};
}

QCoro::Task<bool> FprintdLocalAuthentication::authenticate(QString reason,
                                                           LocalAuthenticationOptions options) {
    Q_UNUSED(reason)
    Q_UNUSED(options)
    QCoro::Task<QString> findDevice = defaultDevice();
    const QString device = co_await std::move(findDevice);

    FprintdVerifyListener listener;
    const QString signal = QStringLiteral("VerifyStatus");
    if (!_bus.connect(service, device, deviceInterface, signal, &listener,
                      SLOT(onVerifyStatus(QString, bool)))) {
        throw LocalAuthenticationException("VerifyStatus");
    }

    const QVariantList callingUser{QString()};
    QCoro::Task<QDBusMessage> claiming =
        callDevice(_bus, device, QStringLiteral("Claim"), callingUser);
    const QDBusMessage claim = co_await std::move(claiming);
    if (isError(claim)) {
        _bus.disconnect(service, device, deviceInterface, signal, &listener,
                        SLOT(onVerifyStatus(QString, bool)));
        fail(claim);
    }

    // The device stays claimed until Release, whatever happens in between.
    std::optional<QDBusMessage> failure;
    const QVariantList anyFinger{QStringLiteral("any")};
    QCoro::Task<QDBusMessage> starting =
        callDevice(_bus, device, QStringLiteral("VerifyStart"), anyFinger);
    const QDBusMessage start = co_await std::move(starting);
    if (isError(start)) {
        failure = start;
    } else {
        if (!listener.outcome) {
            auto finished = qCoro(&listener, &FprintdVerifyListener::finished, _verifyTimeout);
            co_await std::move(finished);
        }
        QCoro::Task<QDBusMessage> stopping = callDevice(_bus, device, QStringLiteral("VerifyStop"));
        co_await std::move(stopping);
    }
    QCoro::Task<QDBusMessage> releasing = callDevice(_bus, device, QStringLiteral("Release"));
    co_await std::move(releasing);
    _bus.disconnect(service, device, deviceInterface, signal, &listener,
                    SLOT(onVerifyStatus(QString, bool)));

    if (failure) {
        fail(*failure);
    }
    co_return listener.outcome.value_or(false);
}

}  // namespace nimbral

#include "FprintdLocalAuthentication.moc"
