// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Runs with DBUS_SESSION_BUS_ADDRESS pointing at a socket that does not exist: a session without
// any Secret Service.
#include "core/storage/PlatformSecureKeyValueStore.h"
#include "core/worker/VaultWorker.h"

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

struct Operation {
    const char* name;
    std::function<void(SecureKeyValueStore&)> call;
};

const Operation operations[] = {
    {"read", [](SecureKeyValueStore& s) { s.read(QStringLiteral("qb.syncSession")); }},
    {"write",
     [](SecureKeyValueStore& s) {
         s.write(QStringLiteral("qb.syncSession"), QStringLiteral("{}"));
     }},
    {"delete", [](SecureKeyValueStore& s) { s.remove(QStringLiteral("qb.syncSession")); }},
    {"containsKey",
     [](SecureKeyValueStore& s) { s.containsKey(QStringLiteral("qb.syncSession")); }},
};

TEST(PlatformSecureKeyValueStoreUnavailableTest, EveryOperationFailsWithTheStoresOwnException) {
    ASSERT_TRUE(qgetenv("DBUS_SESSION_BUS_ADDRESS").contains("nimbral-no-such-bus"));
    PlatformSecureKeyValueStore store;
    VaultWorker worker;
    for (const Operation& operation : operations) {
        SCOPED_TRACE(operation.name);
        try {
            operation.call(store);
            ADD_FAILURE() << "no failure";
        } catch (const SecureStorageException& e) {
            EXPECT_NE(std::string(e.what()).find("\"qb.syncSession\""), std::string::npos)
                << e.what();
        }
        // The same from the worker, where the app makes its calls.
        bool failed = false;
        QCoro::waitFor(worker.run([&] {
            try {
                operation.call(store);
            } catch (const SecureStorageException&) {
                failed = true;
            }
        }));
        EXPECT_TRUE(failed);
    }
}

}  // namespace
}  // namespace nimbral
