// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/sync/SyncServerAddress.h"
#include "core/sync/SyncServerAddressStore.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

struct AddressCase {
    const char* text;
    // The accepted address as text, or nullptr when it is refused.
    const char* accepted;
    // The chat socket's address for "/chat/ws".
    const char* socket = nullptr;
};

void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << '"' << c.text << '"';
}

class SyncServerAddressParseTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SyncServerAddressParseTest, AcceptsHttpsAndLoopbackHttpOnly) {
    const AddressCase& c = GetParam();
    const std::optional<SyncServerAddress> address =
        SyncServerAddress::parse(QString::fromUtf8(c.text));
    if (c.accepted == nullptr) {
        EXPECT_EQ(address, std::nullopt) << address->text().toStdString();
        return;
    }
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->text().toStdString(), c.accepted);
    if (c.socket != nullptr) {
        EXPECT_EQ(address->socketUrl(QStringLiteral("/chat/ws")).toString().toStdString(),
                  c.socket);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, SyncServerAddressParseTest,
    ::testing::Values(
        AddressCase{"https://sync.example.org", "https://sync.example.org",
                    "wss://sync.example.org/chat/ws"},
        AddressCase{"  https://sync.example.org:8443/nimbral/ \n",
                    "https://sync.example.org:8443/nimbral/",
                    "wss://sync.example.org:8443/chat/ws"},
        AddressCase{"HTTPS://Sync.Example.org", "https://sync.example.org"},
        AddressCase{"http://localhost:8787", "http://localhost:8787",
                    "ws://localhost:8787/chat/ws"},
        AddressCase{"http://LOCALHOST", "http://localhost", "ws://localhost/chat/ws"},
        AddressCase{"http://127.0.0.1:8787", "http://127.0.0.1:8787",
                    "ws://127.0.0.1:8787/chat/ws"},
        AddressCase{"http://127.45.6.7", "http://127.45.6.7"},
        AddressCase{"http://[::1]:8787/", "http://[::1]:8787/", "ws://[::1]:8787/chat/ws"},
        // Plain HTTP leaves the machine: refused.
        AddressCase{"http://sync.example.org", nullptr}, AddressCase{"http://128.0.0.1", nullptr},
        AddressCase{"http://192.168.1.10:8787", nullptr},
        AddressCase{"http://localhost.example.org", nullptr}, AddressCase{"http://[::2]", nullptr},
        // Plain HTTP to link-local, multicast, broadcast and unspecified addresses: none of them
        // is this machine.
        AddressCase{"http://169.254.0.1", nullptr},
        AddressCase{"http://169.254.169.254:8787", nullptr},
        AddressCase{"http://169.254.255.255", nullptr}, AddressCase{"http://[fe80::1]", nullptr},
        AddressCase{"http://[fe80::1%25eth0]", nullptr},
        AddressCase{"http://[febf:ffff::1]", nullptr},
        AddressCase{"http://[::ffff:169.254.0.1]", nullptr},
        AddressCase{"http://224.0.0.1", nullptr}, AddressCase{"http://239.255.255.250", nullptr},
        AddressCase{"http://[ff02::1]", nullptr}, AddressCase{"http://[ff00::]", nullptr},
        AddressCase{"http://[ff05::1:3]:8787", nullptr},
        AddressCase{"http://255.255.255.255", nullptr}, AddressCase{"http://0.0.0.0", nullptr},
        AddressCase{"http://0.0.0.0:8787", nullptr}, AddressCase{"http://0", nullptr},
        AddressCase{"http://[::]", nullptr}, AddressCase{"http://[::]:8787", nullptr},
        AddressCase{"http://[::ffff:0.0.0.0]", nullptr},
        AddressCase{"http://[::ffff:224.0.0.1]", nullptr},
        // Over https the same hosts are the user's choice.
        AddressCase{"https://169.254.0.1", "https://169.254.0.1"},
        // Not an address of a service.
        AddressCase{"", nullptr}, AddressCase{"   ", nullptr},
        AddressCase{"sync.example.org", nullptr}, AddressCase{"ftp://sync.example.org", nullptr},
        AddressCase{"wss://sync.example.org", nullptr}, AddressCase{"https://", nullptr},
        AddressCase{"https:///path", nullptr},
        AddressCase{"https://user:secret@sync.example.org", nullptr},
        AddressCase{"https://user@sync.example.org", nullptr},
        AddressCase{"https://sync.example.org/?token=1", nullptr},
        AddressCase{"https://sync.example.org/?", nullptr},
        AddressCase{"https://sync.example.org/#top", nullptr},
        AddressCase{"https://sync.example.org:0", nullptr},
        AddressCase{"https://sync.example.org:99999", nullptr},
        AddressCase{"https://sync example.org", nullptr}));

TEST(SyncServerAddressStoreTest, KeepsTheTextUnderItsKeyAndReplacesIt) {
    InMemorySecureKeyValueStore secure;
    SyncServerAddressStore store(secure);
    EXPECT_EQ(store.read(), std::nullopt);

    store.write(QStringLiteral("https://one.example.org"));
    store.write(QStringLiteral("http://127.0.0.1:8787"));
    EXPECT_EQ(store.read(), QStringLiteral("http://127.0.0.1:8787"));
    EXPECT_EQ(secure.values().value(QStringLiteral("qb.syncServerAddress")),
              QStringLiteral("http://127.0.0.1:8787"));
    EXPECT_EQ(secure.values().size(), 1);
}

TEST(SyncServerAddressStoreTest, PassesFailuresOfTheStoreOn) {
    InMemorySecureKeyValueStore secure;
    SyncServerAddressStore store(secure);
    secure.setAvailable(false);
    EXPECT_THROW(store.read(), SecureStorageException);
    EXPECT_THROW(store.write(QStringLiteral("https://one.example.org")), SecureStorageException);
}

}  // namespace
}  // namespace nimbral
