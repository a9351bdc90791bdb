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
    const QDBusMessage reply = co_await call(_bus, service, managerPath, managerInterface,
                                             QStringLiteral("GetDefaultDevice"));
    if (isError(reply)) {
        fail(reply);
    }
    co_return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

QCoro::Task<bool> FprintdLocalAuthentication::canCheckBiometrics() {
    if (!_bus.isConnected()) {
        co_return false;
    }
    const QDBusMessage reply = co_await call(_bus, service, managerPath, managerInterface,
                                             QStringLiteral("GetDefaultDevice"));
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
    const QDBusMessage owner =
        co_await call(_bus, busService, busPath, busService, QStringLiteral("NameHasOwner"), name);
    if (isError(owner)) {
        fail(owner);
    }
    if (owner.arguments().value(0).toBool()) {
        co_return true;
    }
    const QDBusMessage activatable = co_await call(_bus, busService, busPath, busService,
                                                   QStringLiteral("ListActivatableNames"));
    if (isError(activatable)) {
        fail(activatable);
    }
    co_return activatable.arguments().value(0).toStringList().contains(service);
}

QCoro::Task<QList<BiometricKind>> FprintdLocalAuthentication::enrolledBiometrics() {
    const QString device = co_await defaultDevice();
    // An empty user name means the calling user.
    const QVariantList callingUser{QString()};
    const QDBusMessage reply =
        co_await callDevice(_bus, device, QStringLiteral("ListEnrolledFingers"), callingUser);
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
    const QString device = co_await defaultDevice();

    FprintdVerifyListener listener;
    const QString signal = QStringLiteral("VerifyStatus");
    if (!_bus.connect(service, device, deviceInterface, signal, &listener,
                      SLOT(onVerifyStatus(QString, bool)))) {
        throw LocalAuthenticationException("VerifyStatus");
    }

    const QVariantList callingUser{QString()};
    const QDBusMessage claim =
        co_await callDevice(_bus, device, QStringLiteral("Claim"), callingUser);
    if (isError(claim)) {
        _bus.disconnect(service, device, deviceInterface, signal, &listener,
                        SLOT(onVerifyStatus(QString, bool)));
        fail(claim);
    }

    // The device stays claimed until Release, whatever happens in between.
    std::optional<QDBusMessage> failure;
    const QVariantList anyFinger{QStringLiteral("any")};
    const QDBusMessage start =
        co_await callDevice(_bus, device, QStringLiteral("VerifyStart"), anyFinger);
    if (isError(start)) {
        failure = start;
    } else {
        if (!listener.outcome) {
            co_await qCoro(&listener, &FprintdVerifyListener::finished, _verifyTimeout);
        }
        co_await callDevice(_bus, device, QStringLiteral("VerifyStop"));
    }
    co_await callDevice(_bus, device, QStringLiteral("Release"));
    _bus.disconnect(service, device, deviceInterface, signal, &listener,
                    SLOT(onVerifyStatus(QString, bool)));

    if (failure) {
        fail(*failure);
    }
    co_return listener.outcome.value_or(false);
}

}  // namespace nimbral

#include "FprintdLocalAuthentication.moc"
