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
                                    masterpackage::kVaultKeyId}) {
                package.erase(key);
            }
            if (s) {
                package = masterpackage::stamped(
                    std::move(package),
                    {.revision = s->revision,
                     .changedAt = s->changedAt,
                     .vaultKeyId = s->key == Key::own     ? std::optional<QString>(keyId)
                                   : s->key == Key::other ? std::optional<QString>(QString(64, '0'))
                                                          : std::nullopt});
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

}  // namespace
}  // namespace nimbral
