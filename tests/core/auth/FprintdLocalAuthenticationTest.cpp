// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs inside dbus-run-session: a fake fprintd is served on the private session bus from a
// connection of its own, and FprintdLocalAuthentication talks to it over the real bus daemon.
#include "core/auth/FprintdLocalAuthentication.h"
#include "core/auth/LocalBiometricAuth.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nimbral {
namespace {

using namespace std::chrono_literals;

const QString serviceName = QStringLiteral("net.reactivated.Fprint");
const QString devicePath = QStringLiteral("/net/reactivated/Fprint/Device/0");
using Calls = std::vector<std::string>;

class FakeManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public:
    bool hasDevice = true;

public Q_SLOTS:
    QDBusObjectPath GetDefaultDevice() {
        if (!hasDevice) {
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices available"));
        }
        return QDBusObjectPath(devicePath);
    }
};

class FakeDevice : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public:
    QStringList enrolled = {QStringLiteral("right-index-finger")};
    QString listError;
    QString claimError;
    QString verifyStartError;
    // What the reader reports after VerifyStart, in order.
    std::vector<std::pair<QString, bool>> statuses;
    Calls calls;

public Q_SLOTS:
    QStringList ListEnrolledFingers(const QString& user) {
        calls.push_back("ListEnrolledFingers(" + user.toStdString() + ")");
        failWith(listError);
        return enrolled;
    }
    void Claim(const QString& user) {
        calls.push_back("Claim(" + user.toStdString() + ")");
        failWith(claimError);
    }
    void VerifyStart(const QString& finger) {
        calls.push_back("VerifyStart(" + finger.toStdString() + ")");
        if (!failWith(verifyStartError)) {
            // After the reply, as a reader answers later.
            QTimer::singleShot(0, this, [this] {
                for (const auto& [result, done] : statuses) {
                    Q_EMIT VerifyStatus(result, done);
                }
            });
        }
    }
    void VerifyStop() { calls.push_back("VerifyStop"); }
    void Release() { calls.push_back("Release"); }

Q_SIGNALS:
    void VerifyStatus(const QString& result, bool done);

private:
    bool failWith(const QString& error) {
        if (error.isEmpty()) {
            return false;
        }
        sendErrorReply(error, QStringLiteral("fake failure"));
        return true;
    }
};

class FprintdLocalAuthenticationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("NIMBRAL_PRIVATE_BUS")) {
            GTEST_SKIP() << "runs only on the private bus that CTest starts";
        }
    }

    void TearDown() override {
        if (served) {
            fakeBus.unregisterObject(devicePath);
            fakeBus.unregisterObject(QStringLiteral("/net/reactivated/Fprint/Manager"));
            fakeBus.unregisterService(serviceName);
        }
    }

    void serve() {
        fakeBus.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                               QDBusConnection::ExportAllSlots);
        fakeBus.registerObject(devicePath, &device,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
        ASSERT_TRUE(fakeBus.registerService(serviceName));
        served = true;
    }

    std::unique_ptr<FprintdLocalAuthentication> platform(std::chrono::milliseconds timeout = 10s) {
        return std::make_unique<FprintdLocalAuthentication>(QDBusConnection::sessionBus(), timeout);
    }

    QDBusConnection fakeBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-fprintd"));
    FakeManager manager;
    FakeDevice device;
    bool served = false;
};

TEST_F(FprintdLocalAuthenticationTest, WithoutFprintdTheDeviceCannotCheckBiometrics) {
    auto fprintd = platform();
    EXPECT_FALSE(QCoro::waitFor(fprintd->canCheckBiometrics()));
    EXPECT_FALSE(QCoro::waitFor(fprintd->isDeviceSupported()));
    LocalBiometricAuth auth(platform());
    EXPECT_EQ(QCoro::waitFor(auth.availability()), BiometricAvailability::unavailable);
    EXPECT_FALSE(QCoro::waitFor(auth.authenticate(QStringLiteral("reason"))).success);
}

TEST_F(FprintdLocalAuthenticationTest, AvailabilityFollowsReaderAndEnrolledFingers) {
    struct Case {
        const char* name;
        bool hasDevice;
        QStringList enrolled;
        QString listError;
        BiometricAvailability expected;
    };
    const Case cases[] = {
        {"enrolled",
         true,
         {QStringLiteral("right-index-finger")},
         {},
         BiometricAvailability::available},
        {"none enrolled, as fprintd says it",
         true,
         {},
         QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
         BiometricAvailability::notEnrolled},
        {"empty list", true, {}, {}, BiometricAvailability::notEnrolled},
        {"listing refused",
         true,
         {},
         QStringLiteral("net.reactivated.Fprint.Error.PermissionDenied"),
         BiometricAvailability::unavailable},
        {"no reader", false, {}, {}, BiometricAvailability::unavailable},
    };
    serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager.hasDevice = c.hasDevice;
        device.enrolled = c.enrolled;
        device.listError = c.listError;
        device.calls.clear();
        LocalBiometricAuth auth(platform());
        EXPECT_EQ(QCoro::waitFor(auth.availability()), c.expected);
        if (c.hasDevice) {
            EXPECT_EQ(device.calls, Calls{"ListEnrolledFingers()"});
        }
    }
}

TEST_F(FprintdLocalAuthenticationTest, VerificationClaimsVerifiesAndAlwaysReleases) {
    struct Case {
        const char* name;
        std::vector<std::pair<QString, bool>> statuses;
        QString claimError;
        QString verifyStartError;
        bool success;
        Calls calls;
        // How long the reader may take. Generous wherever an answer comes, so that a slow
        // machine cannot turn a missed match into "no answer"; short only where none comes.
        std::chrono::milliseconds verifyTimeout = 30s;
    };
    const Calls full = {"Claim()", "VerifyStart(any)", "VerifyStop", "Release"};
    const Case cases[] = {
        {"match after a retry",
         {{QStringLiteral("verify-retry-scan"), false}, {QStringLiteral("verify-match"), true}},
         {},
         {},
         true,
         full},
        {"no match", {{QStringLiteral("verify-no-match"), true}}, {}, {}, false, full},
        {"reader gone", {{QStringLiteral("verify-disconnected"), true}}, {}, {}, false, full},
        {"no answer in time", {}, {}, {}, false, full, 50ms},
        {"claim refused",
         {},
         QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"),
         {},
         false,
         {"Claim()"}},
        {"start refused",
         {},
         {},
         QStringLiteral("net.reactivated.Fprint.Error.Internal"),
         false,
         {"Claim()", "VerifyStart(any)", "Release"}},
    };
    serve();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device.statuses = c.statuses;
        device.claimError = c.claimError;
        device.verifyStartError = c.verifyStartError;
        device.calls.clear();
        LocalBiometricAuth auth(platform(c.verifyTimeout));
        EXPECT_EQ(
            QCoro::waitFor(auth.authenticate(QStringLiteral("Подтвердите биометрию"))).success,
            c.success);
        EXPECT_EQ(device.calls, c.calls);
    }
}

}  // namespace
}  // namespace nimbral

#include "FprintdLocalAuthenticationTest.moc"
