// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Changing the master password re-wraps the vault key and nothing else, and the newest master
// package wins a merge on every device: the stamps are compared by the repository, which stores
// the cloud's package only when it is a later change of this vault's own key.
#include "core/crypto/MasterPackageStamp.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/VaultRepository.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace nimbral {
namespace {

ProductionCryptoConfig cheapConfig() {
    return ProductionCryptoConfig{.argon2idParams = {.memoryKiB = 8, .iterations = 1}};
}

QByteArray textOf(const EncryptedVaultBundle::Object& object) {
    return object == nullptr ? QByteArray() : QByteArray::fromStdString(object->dump());
}

// One device: its secure store, vault file and repository.
struct Device {
    explicit Device(ProductionCryptoConfig config = cheapConfig())
        : crypto(SodiumLibrary::load(), config) {}

    EncryptedVaultBundle stored() { return repository.requireLocalVault(); }
    std::optional<QByteArray> file() { return storage.readLocalVaultText(); }
    InMemorySecureKeyValueStore store;
    SecureVaultStorage storage{store, QString()};
    SodiumVaultCrypto crypto;
    VaultRepository repository{storage, crypto};
};

// The same device started again: its files and store, no key held until it unlocks.
struct Restarted {
    explicit Restarted(Device& device, ProductionCryptoConfig config = cheapConfig())
        : crypto(SodiumLibrary::load(), config), repository(device.storage, crypto) {}

    SodiumVaultCrypto crypto;
    VaultRepository repository;
};

Vault withEntry(const Vault& vault, const QString& title) {
    Vault changed = vault;
    changed.entries.append(VaultEntry{.id = title, .title = title});
    return changed;
}

TEST(MasterPasswordChangeTest, TheVaultKeyStaysAndOnlyItsMasterPackageChanges) {
    Device device;
    const Vault created =
        device.repository.createEmptyVault(QStringLiteral("old password"), QStringLiteral("rk"));
    device.repository.enableBiometricUnlock();
    const QString keyId = device.repository.currentVaultKeyId();
    const EncryptedVaultBundle before = device.stored();
    EXPECT_EQ(masterpackage::stampOf(*before.masterPackage).revision, 0);

    const Vault changed = device.repository.changeMasterPassword(
        withEntry(created, QStringLiteral("edit")), QStringLiteral("old password"),
        QStringLiteral("new password"));
    EXPECT_EQ(changed.entries.size(), 1);

    const EncryptedVaultBundle after = device.stored();
    EXPECT_EQ(textOf(after.recoveryPackage), textOf(before.recoveryPackage));
    EXPECT_NE(textOf(after.masterPackage), textOf(before.masterPackage));
    EXPECT_NE(textOf(after.kdf), textOf(before.kdf)) << "a new salt";
    const masterpackage::Stamp stamp = masterpackage::stampOf(*after.masterPackage);
    EXPECT_EQ(stamp.revision, 1);
    EXPECT_EQ(stamp.vaultKeyId, keyId);
    ASSERT_TRUE(stamp.changedAt.has_value());
    EXPECT_TRUE(stamp.changedAt->isUtc());

    // Every way in, from a device that holds no key yet.
    auto restarted = std::make_unique<Restarted>(device);
    EXPECT_THROW(restarted->repository.unlockWithMasterPassword(QStringLiteral("old password")),
                 SodiumDecryptionException);
    EXPECT_EQ(restarted->repository.unlockWithMasterPassword(QStringLiteral("new password")),
              changed);
    EXPECT_EQ(restarted->repository.currentVaultKeyId(), keyId);
    EXPECT_EQ(restarted->repository.unlockWithRecoveryKey(QStringLiteral("rk")), changed);
    EXPECT_EQ(restarted->repository.unlockWithBiometricPackage(), changed);

    // Each change, and the recovery flow's new password, is the next one.
    device.repository.changeMasterPassword(changed, QStringLiteral("new password"),
                                           QStringLiteral("third password"));
    EXPECT_EQ(masterpackage::stampOf(*device.stored().masterPackage).revision, 2);
    const Vault recovered = device.repository.unlockWithRecoveryKey(QStringLiteral("rk"));
    device.repository.rotateMasterPassword(recovered, QStringLiteral("fourth password"),
                                           QStringLiteral("rk"));
    const masterpackage::Stamp rotated = masterpackage::stampOf(*device.stored().masterPackage);
    EXPECT_EQ(rotated.revision, 3);
    EXPECT_EQ(rotated.vaultKeyId, keyId);
    EXPECT_EQ(device.repository.unlockWithMasterPassword(QStringLiteral("fourth password")).entries,
              changed.entries);
}

TEST(MasterPasswordChangeTest, AWrongCurrentPasswordChangesNothing) {
    Device device;
    const Vault created =
        device.repository.createEmptyVault(QStringLiteral("right password"), std::nullopt);
    const std::optional<QByteArray> before = device.file();
    for (const QString& typed : {QStringLiteral("wrong password"), QStringLiteral("Right password"),
                                 QString(), QStringLiteral("new password")}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_THROW(device.repository.changeMasterPassword(withEntry(created, QStringLiteral("e")),
                                                            typed, QStringLiteral("new password")),
                     SodiumDecryptionException);
        EXPECT_EQ(device.file(), before);
    }
    EXPECT_EQ(device.repository.unlockWithMasterPassword(QStringLiteral("right password")),
              created);
}

// A stored vault of another key than the open one (a file put in its place meanwhile) is not
// re-keyed, even where the typed password opens it: its master package would then wrap a key
// that the saved vault is not under.
TEST(MasterPasswordChangeTest, AStoredVaultOfAnotherKeyIsNotChanged) {
    Device other;
    other.repository.createEmptyVault(QStringLiteral("same password"), std::nullopt);
    Device device;
    const Vault open =
        device.repository.createEmptyVault(QStringLiteral("same password"), std::nullopt);
    device.repository.replaceEncryptedVault(other.stored());
    const std::optional<QByteArray> before = device.file();
    try {
        device.repository.changeMasterPassword(open, QStringLiteral("same password"),
                                               QStringLiteral("new password"));
        ADD_FAILURE() << "no failure";
    } catch (const SodiumVaultCryptoException& e) {
        EXPECT_EQ(e.code(), QString::fromLatin1(cryptocode::kVaultKeyMismatch));
    }
    EXPECT_EQ(device.file(), before);
}

// The independent implementation's bundle: a plain save writes its key packages back byte for
// byte (no stamp is added), and a change keeps its recovery package and its biometric package.
TEST(MasterPasswordChangeTest, TheReferenceBundleSavesAsItWasAndChangesItsPasswordOnly) {
    const QString password = QStringLiteral("корректная лошадь 🐴 battery");
    const QString biometricPackage = QString::fromUtf8(
        test::readFixture(QStringLiteral("reference-biometric-package.json")).trimmed());
    const QByteArray fixture = test::readFixture(QStringLiteral("reference-bundle.json")).trimmed();
    const EncryptedVaultBundle reference = EncryptedVaultBundle::fromJsonText(fixture);
    EXPECT_EQ(masterpackage::stampOf(*reference.masterPackage).revision, 0);

    Device device(ProductionCryptoConfig{});
    device.repository.replaceEncryptedVault(reference);
    EXPECT_EQ(device.file(), fixture);
    const Vault vault = device.repository.unlockWithMasterPassword(password);
    device.repository.saveVault(vault);
    const EncryptedVaultBundle saved = device.stored();
    EXPECT_EQ(textOf(saved.kdf), textOf(reference.kdf));
    EXPECT_EQ(textOf(saved.masterPackage), textOf(reference.masterPackage));
    EXPECT_EQ(textOf(saved.recoveryPackage), textOf(reference.recoveryPackage));

    device.repository.changeMasterPassword(vault, password, QStringLiteral("новый пароль"));
    EXPECT_EQ(textOf(device.stored().recoveryPackage), textOf(reference.recoveryPackage));
    device.storage.writeBiometricVaultKeyPackage(biometricPackage);
    auto other = std::make_unique<Restarted>(device, ProductionCryptoConfig{});
    EXPECT_EQ(other->repository.unlockWithBiometricPackage().entries, vault.entries);
    EXPECT_EQ(other->repository.unlockWithRecoveryKey(QStringLiteral("Recovery Key 2025")).entries,
              vault.entries);
    EXPECT_EQ(other->repository.unlockWithMasterPassword(QStringLiteral("новый пароль")).entries,
              vault.entries);
    EXPECT_THROW(other->repository.unlockWithMasterPassword(password), SodiumDecryptionException);
}

// Device B merges a cloud version whose master package device A changed (really: another salt
// and package), both stamped as the case says. B stores the cloud's package only when it is a
// later change of this vault's key.
TEST(MasterPasswordChangeTest, AMergeKeepsTheLaterChangeOfThisVaultsKey) {
    const Timestamp t1 = Timestamp::parse(std::string_view("2026-01-01T10:00:00Z"));
    const Timestamp t2 = Timestamp::parse(std::string_view("2026-01-01T10:00:01Z"));
    struct Stamps {
        qint64 revision;
        std::optional<Timestamp> changedAt;
        // This vault's key id, another one, or none.
        enum class Key { own, other, none } key;
    };
    using Key = Stamps::Key;
    struct Case {
        const char* name;
        std::optional<Stamps> local;  // none: as made with the vault
        std::optional<Stamps> cloud;
        bool adopted;
    };
    const Case cases[] = {
        {"a first change of this key", std::nullopt, Stamps{1, t1, Key::own}, true},
        {"a later revision", Stamps{1, t2, Key::own}, Stamps{2, t1, Key::own}, true},
        {"the same revision, changed later", Stamps{1, t1, Key::own}, Stamps{1, t2, Key::own},
         true},
        {"the same revision, a time against none", Stamps{1, std::nullopt, Key::own},
         Stamps{1, t1, Key::own}, true},
        {"an earlier revision, changed later", Stamps{2, t1, Key::own}, Stamps{1, t2, Key::own},
         false},
        {"the same revision, changed earlier", Stamps{1, t2, Key::own}, Stamps{1, t1, Key::own},
         false},
        {"a package as made with the vault", Stamps{1, t1, Key::own}, std::nullopt, false},
        {"both as made with the vault", std::nullopt, std::nullopt, false},
        {"a later change of another key", std::nullopt, Stamps{1, t1, Key::other}, false},
        {"a later change without a key id", std::nullopt, Stamps{1, t1, Key::none}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device a;
        const Vault created = a.repository.createEmptyVault(QStringLiteral("p1"), std::nullopt);
        const QString keyId = a.repository.currentVaultKeyId();
        Device b;
        b.repository.replaceEncryptedVault(a.stored());
        const Vault opened = b.repository.unlockWithMasterPassword(QStringLiteral("p1"));
        a.repository.changeMasterPassword(created, QStringLiteral("p1"), QStringLiteral("p2"));

        const auto restamped = [&](EncryptedVaultBundle bundle, const std::optional<Stamps>& s) {
            Json package = *bundle.masterPackage;
            for (const char* key : {masterpackage::kRevision, masterpackage::kChangedAt,
                                    masterpackage::kVaultKeyId, masterpackage::kAuthenticator}) {
                package.erase(key);
            }
            if (s) {
                // Stamped as a device of this vault stamps: authenticated under its key.
                package = a.crypto.authenticatedMasterPackage(
                    *bundle.kdf,
                    masterpackage::stamped(
                        std::move(package),
                        {.revision = s->revision,
                         .changedAt = s->changedAt,
                         .vaultKeyId = s->key == Key::own ? std::optional<QString>(keyId)
                                       : s->key == Key::other
                                           ? std::optional<QString>(QString(64, '0'))
                                           : std::nullopt}));
            }
            bundle.masterPackage = EncryptedVaultBundle::makeObject(std::move(package));
            return bundle;
        };
        b.repository.replaceEncryptedVault(restamped(b.stored(), c.local));
        const EncryptedVaultBundle local = b.stored();
        const EncryptedVaultBundle cloud = restamped(a.stored(), c.cloud);

        const Vault merged = withEntry(opened, QStringLiteral("from B"));
        EXPECT_EQ(b.repository.saveMergedVault(merged, cloud).entries, merged.entries);
        const EncryptedVaultBundle after = b.stored();
        const EncryptedVaultBundle& expected = c.adopted ? cloud : local;
        EXPECT_EQ(textOf(after.masterPackage), textOf(expected.masterPackage));
        EXPECT_EQ(textOf(after.kdf), textOf(expected.kdf));
        EXPECT_EQ(b.repository.masterPasswordChangedElsewhere(), c.adopted);

        // B's next unlock takes the password of the package it kept, and tells the change once.
        auto restarted = std::make_unique<Restarted>(b);
        const QString kept = c.adopted ? QStringLiteral("p2") : QStringLiteral("p1");
        const QString other = c.adopted ? QStringLiteral("p1") : QStringLiteral("p2");
        EXPECT_THROW(restarted->repository.unlockWithMasterPassword(other),
                     SodiumDecryptionException);
        EXPECT_EQ(restarted->repository.masterPasswordChangedElsewhere(), c.adopted);
        EXPECT_EQ(restarted->repository.unlockWithMasterPassword(kept).entries, merged.entries);
        EXPECT_FALSE(restarted->repository.masterPasswordChangedElsewhere());
    }
}

// The authenticator covers every member of the package and its kdf, and only the vault key
// that made it checks it.
TEST(MasterPasswordChangeTest, TheAuthenticatorCoversThePackageAndItsKdf) {
    Device device;
    const Vault created = device.repository.createEmptyVault(QStringLiteral("p1"), std::nullopt);
    device.repository.changeMasterPassword(created, QStringLiteral("p1"), QStringLiteral("p2"));
    const EncryptedVaultBundle stored = device.stored();
    ASSERT_TRUE(device.crypto.isAuthenticMasterPackage(*stored.kdf, *stored.masterPackage));

    struct Case {
        const char* name;
        const char* member;  // of the package, or with "kdf." of the kdf
        Json value;          // null: the member taken out
    };
    const Case cases[] = {
        {"the revision", masterpackage::kRevision, 7},
        {"the time", masterpackage::kChangedAt, "2100-01-01T00:00:00.000Z"},
        {"the key id", masterpackage::kVaultKeyId, std::string(64, '0')},
        {"the nonce", "nonce", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},
        {"the ciphertext", "ciphertext", ""},
        {"a member added", "note", "x"},
        {"no authenticator", masterpackage::kAuthenticator, nullptr},
        {"an authenticator not Base64", masterpackage::kAuthenticator, "not base64!"},
        {"an authenticator cut short", masterpackage::kAuthenticator, "AAAA"},
        {"an authenticator not text", masterpackage::kAuthenticator, 1},
        {"the kdf's salt", "kdf.salt", "AAAAAAAAAAAAAAAAAAAAAA=="},
        {"the kdf's parameters", "kdf.params", Json::object()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json kdf = *stored.kdf;
        Json package = *stored.masterPackage;
        const std::string member = c.member;
        Json& target = member.starts_with("kdf.") ? kdf : package;
        const std::string key = member.starts_with("kdf.") ? member.substr(4) : member;
        if (c.value.is_null()) {
            target.erase(key);
        } else {
            target[key] = c.value;
        }
        EXPECT_FALSE(device.crypto.isAuthenticMasterPackage(kdf, package));
    }

    // Another vault's key, though the package says this one's.
    Device other;
    other.repository.createEmptyVault(QStringLiteral("p1"), std::nullopt);
    EXPECT_FALSE(other.crypto.isAuthenticMasterPackage(*stored.kdf, *stored.masterPackage));
}

// The sync service holds every master package of the vault it was sent. It relabels an old one
// (the password of A's first change, since changed again) as newer than B's: B keeps its own
// and opens with the newest password only. A genuine later change still wins, its members in
// another order than A wrote them.
TEST(MasterPasswordChangeTest, AnOldPackageRelabeledAsNewerIsNotAdopted) {
    const auto authenticatorOf = [](const Json& package) {
        return package.at(masterpackage::kAuthenticator);
    };
    // Each case makes the cloud's master package and kdf from A's first (old) and second
    // (current) change.
    struct Case {
        const char* name;
        std::function<void(const EncryptedVaultBundle& old, const EncryptedVaultBundle& current,
                           EncryptedVaultBundle& cloud)>
            make;
    };
    const Case cases[] = {
        {"a raised revision, its own authenticator",
         [](const auto& old, const auto&, auto& cloud) {
             Json package = *old.masterPackage;
             package[masterpackage::kRevision] = 3;
             cloud.masterPackage = EncryptedVaultBundle::makeObject(std::move(package));
             cloud.kdf = old.kdf;
         }},
        {"a raised revision, no authenticator",
         [](const auto& old, const auto&, auto& cloud) {
             Json package = *old.masterPackage;
             package[masterpackage::kRevision] = 3;
             package.erase(masterpackage::kAuthenticator);
             cloud.masterPackage = EncryptedVaultBundle::makeObject(std::move(package));
             cloud.kdf = old.kdf;
         }},
        {"a raised revision, the current package's authenticator",
         [&](const auto& old, const auto& current, auto& cloud) {
             Json package = *old.masterPackage;
             package[masterpackage::kRevision] = 3;
             package[masterpackage::kAuthenticator] = authenticatorOf(*current.masterPackage);
             cloud.masterPackage = EncryptedVaultBundle::makeObject(std::move(package));
             cloud.kdf = old.kdf;
         }},
        {"the current stamp changed later, the current authenticator",
         [&](const auto& old, const auto& current, auto& cloud) {
             Json package = *old.masterPackage;
             for (const char* key : {masterpackage::kRevision, masterpackage::kAuthenticator}) {
                 package[key] = current.masterPackage->at(key);
             }
             package[masterpackage::kChangedAt] = "2100-01-01T00:00:00.000Z";
             cloud.masterPackage = EncryptedVaultBundle::makeObject(std::move(package));
             cloud.kdf = old.kdf;
         }},
    };
    // Whether the device's stored vault opens with the password, on a restart of the device.
    const auto opensWith = [](Device& device, const QString& password) {
        Restarted restarted(device);
        try {
            restarted.repository.unlockWithMasterPassword(password);
            return true;
        } catch (const SodiumDecryptionException&) {
            return false;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device a;
        const Vault created = a.repository.createEmptyVault(QStringLiteral("p1"), std::nullopt);
        a.repository.changeMasterPassword(created, QStringLiteral("p1"), QStringLiteral("p2"));
        const EncryptedVaultBundle old = a.stored();
        a.repository.changeMasterPassword(created, QStringLiteral("p2"), QStringLiteral("p3"));
        const EncryptedVaultBundle current = a.stored();
        Device b;
        b.repository.replaceEncryptedVault(current);
        const Vault opened = b.repository.unlockWithMasterPassword(QStringLiteral("p3"));

        EncryptedVaultBundle cloud = current;
        c.make(old, current, cloud);
        const Vault merged = withEntry(opened, QStringLiteral("from B"));
        b.repository.saveMergedVault(merged, cloud);
        EXPECT_EQ(textOf(b.stored().masterPackage), textOf(current.masterPackage));
        EXPECT_EQ(textOf(b.stored().kdf), textOf(current.kdf));
        EXPECT_FALSE(b.repository.masterPasswordChangedElsewhere());
        EXPECT_FALSE(opensWith(b, QStringLiteral("p2")));
        EXPECT_TRUE(opensWith(b, QStringLiteral("p3")));

        // A's genuine third change, as a service may pass it on: its members reordered.
        a.repository.changeMasterPassword(created, QStringLiteral("p3"), QStringLiteral("p4"));
        EncryptedVaultBundle genuine = a.stored();
        Json reordered = Json::object();
        for (auto it = genuine.masterPackage->rbegin(); it != genuine.masterPackage->rend(); ++it) {
            reordered[it.key()] = it.value();
        }
        ASSERT_NE(reordered.dump(), genuine.masterPackage->dump());
        genuine.masterPackage = EncryptedVaultBundle::makeObject(std::move(reordered));
        b.repository.saveMergedVault(merged, genuine);
        EXPECT_TRUE(b.repository.masterPasswordChangedElsewhere());
        EXPECT_FALSE(opensWith(b, QStringLiteral("p3")));
        EXPECT_TRUE(opensWith(b, QStringLiteral("p4")));
    }
}

}  // namespace
}  // namespace nimbral
