// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs inside dbus-run-session: a Secret Service that takes every call and never answers (as one
// waiting on an unlock prompt that nobody sees) is served on the private session bus.
#include "core/storage/PlatformSecureKeyValueStore.h"
#include "core/worker/VaultWorker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace nimbral {
namespace {

using namespace std::chrono_literals;

class SilentService final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Taken and never answered.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

struct Operation {
    const char* name;
    std::function<void(SecureKeyValueStore&)> call;
};

const Operation operations[] = {
    {"read", [](SecureKeyValueStore& s) { s.read(QStringLiteral("qb.localVault")); }},
    {"write",
     [](SecureKeyValueStore& s) {
         s.write(QStringLiteral("qb.localVault"), QStringLiteral("{}"));
     }},
    {"delete", [](SecureKeyValueStore& s) { s.remove(QStringLiteral("qb.localVault")); }},
};

TEST(PlatformSecureKeyValueStoreSilentTest, ACallWithoutAnswerGivesUpAsAnUnreachableStore) {
    ASSERT_TRUE(qEnvironmentVariableIsSet("NIMBRAL_PRIVATE_BUS"));
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silent"));
    ASSERT_TRUE(bus.isConnected());
    SilentService service;
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

    PlatformSecureKeyValueStore store(QStringLiteral("Nimbral Tests"), 300ms);
    VaultWorker worker;
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        // From the worker, where the app makes its calls: the worker is free again afterwards.
        QString failure;
        QCoro::waitFor(worker.run([&] {
            try {
                operation.call(store);
            } catch (const SecureStorageException& e) {
                failure = QString::fromUtf8(e.what());
            }
        }));
        EXPECT_TRUE(failure.contains(QStringLiteral("did not answer in time")))
            << failure.toStdString();
    }
    bus.unregisterService(QStringLiteral("org.freedesktop.secrets"));
    bus.unregisterObject(QStringLiteral("/"));
}

}  // namespace
}  // namespace nimbral
