// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/UnavailableVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/vault/VaultRepository.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

// Runs VaultRepository against real libsodium crypto and an in-memory key-value store, from
// creating, unlocking and saving a vault to rotation, biometric unlock and backups. The fixture
// builds one store, storage and crypto and hands them to _repository; the tests then read the
// repository or the raw store to see what an operation left behind. Repository refusals are told
// apart by the code in VaultRepositoryException, while a wrong password shows as
// SodiumDecryptionException. Argon2id gets 8 KiB and one iteration to keep the many key
// derivations cheap.
ProductionCryptoConfig cheapConfig() {
    return ProductionCryptoConfig{.argon2idParams = {.memoryKiB = 8, .iterations = 1}};
}

class VaultRepositoryTest : public ::testing::Test {
protected:
    // Moves the clock on before returning it, so no two readings are equal and isAfter checks
    // cannot tie. The first reading is 10:00:01.000123; the extra 123 microseconds give the times
    // a part finer than a millisecond.
    Timestamp tick() {
        _now =
            Timestamp::fromMicrosecondsSinceEpoch(_now.microsecondsSinceEpoch() + 1'000'123, false);
        return _now;
    }

    // The order of these members matters: each is built from those above it, and the clock passed
    // to _repository reads _now through this fixture. The store must stay the one under _storage,
    // because tests change and read it directly.
    InMemorySecureKeyValueStore _store;
    SecureVaultStorage _storage{_store, QString()};
    SodiumVaultCrypto _crypto{SodiumLibrary::load(), cheapConfig()};
    Timestamp _now = Timestamp::parse(std::string_view("2025-06-01T10:00:00.000"));
    VaultRepository _repository{_storage, _crypto, [this] { return tick(); }};
};

TEST_F(VaultRepositoryTest, NothingStoredFailsBeforeAnyKeyDerivation) {
    UnavailableVaultCrypto noCrypto;  // any crypto call would throw its own exception
    VaultRepository repository(_storage, noCrypto);
    for (const auto& operation : std::initializer_list<std::function<void()>>{
             [&] { repository.unlockWithMasterPassword(QStringLiteral("pw")); },
             [&] { repository.unlockWithRecoveryKey(QStringLiteral("rk")); },
             [&] { repository.unlockWithBiometricPackage(); },
             [&] { repository.saveVault(Vault::empty(Timestamp())); },
             [&] { repository.rotateMasterPassword(Vault::empty(Timestamp()), {}, {}); },
             [&] { repository.exportEncryptedBackup(); },
         }) {
        // An exception of another type is not caught here and fails the test, so reaching the
        // crypto before noticing the missing vault cannot pass.
        try {
            operation();
            // Non-fatal, so the remaining operations are still tried.
            ADD_FAILURE() << "no failure";
        } catch (const VaultRepositoryException& e) {
            EXPECT_EQ(e.code(), QStringLiteral("NO_LOCAL_VAULT"));
        }
    }
    EXPECT_FALSE(repository.hasLocalVault());
}

TEST_F(VaultRepositoryTest, CreateUnlockAndSaveStampTheVault) {
    const Vault created = _repository.createEmptyVault(QStringLiteral("master"), std::nullopt);
    EXPECT_TRUE(_repository.hasLocalVault());
    // The clock gives a new time at each call, so equality means that one reading served both
    // fields.
    EXPECT_EQ(created.createdAt, created.updatedAt);
    EXPECT_EQ(_repository.requireLocalVault().recoveryPackage, nullptr);

    Vault changed = created;
    changed.entries.append(VaultEntry{.id = QStringLiteral("e1"), .title = QStringLiteral("t")});
    // No password is passed: saving depends on createEmptyVault having run on this repository. The
    // new time is only in the returned vault; changed keeps the old one.
    const Vault saved = _repository.saveVault(changed);
    EXPECT_TRUE(saved.updatedAt.isAfter(created.updatedAt));
    EXPECT_EQ(saved.createdAt, created.createdAt);
    // The encrypted bundle carries updatedAt outside the ciphertext, and it has to agree with the
    // time in the vault itself.
    EXPECT_EQ(_repository.requireLocalVault().updatedAt, saved.updatedAt);

    EXPECT_EQ(_repository.unlockWithMasterPassword(QStringLiteral("master")), saved);
    EXPECT_THROW(_repository.unlockWithMasterPassword(QStringLiteral("Master")),
                 SodiumDecryptionException);
}

TEST_F(VaultRepositoryTest, RecoveryAndRotationKeepTheVaultOpenable) {
    const Vault created =
        _repository.createEmptyVault(QStringLiteral("old password"), QStringLiteral("rk"));
    // Equality with created also shows that unlocking does not stamp a new time.
    const Vault recovered = _repository.unlockWithRecoveryKey(QStringLiteral("rk"));
    EXPECT_EQ(recovered, created);

    // The recovery key is given again so that it opens the vault after the rotation too; the last
    // check expects it to yield the rotated vault and not the earlier one.
    const Vault rotated = _repository.rotateMasterPassword(
        recovered, QStringLiteral("new password"), QStringLiteral("rk"));
    EXPECT_TRUE(rotated.updatedAt.isAfter(recovered.updatedAt));
    EXPECT_THROW(_repository.unlockWithMasterPassword(QStringLiteral("old password")),
                 SodiumDecryptionException);
    EXPECT_EQ(_repository.unlockWithMasterPassword(QStringLiteral("new password")), rotated);
    EXPECT_EQ(_repository.unlockWithRecoveryKey(QStringLiteral("rk")), rotated);
}

TEST_F(VaultRepositoryTest, BiometricPackageOpensTheVaultUntilSwitchedOff) {
    EXPECT_FALSE(_repository.hasBiometricUnlockPackage());
    const Vault created = _repository.createEmptyVault(QStringLiteral("master"), std::nullopt);
    // A vault now exists, so the refusal names the missing package instead of NO_LOCAL_VAULT.
    try {
        _repository.unlockWithBiometricPackage();
        ADD_FAILURE() << "no failure";
    } catch (const VaultRepositoryException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("NO_BIOMETRIC_PACKAGE"));
    }

    _repository.enableBiometricUnlock();
    EXPECT_TRUE(_repository.hasBiometricUnlockPackage());
    EXPECT_EQ(_store.read(QStringLiteral("qb.security.biometricsEnabled")), QStringLiteral("true"));
    EXPECT_EQ(_repository.unlockWithBiometricPackage(), created);

    // Switching off writes the text "false" to the setting rather than removing it.
    _repository.disableBiometricUnlock();
    EXPECT_FALSE(_repository.hasBiometricUnlockPackage());
    EXPECT_EQ(_store.read(QStringLiteral("qb.security.biometricsEnabled")),
              QStringLiteral("false"));
}

TEST_F(VaultRepositoryTest, UnavailableStoreMeansNoBiometricPackage) {
    _repository.createEmptyVault(QStringLiteral("master"), std::nullopt);
    _repository.enableBiometricUnlock();
    // The package has already been written; only access to the store goes away. The query must
    // then answer false and not throw.
    _store.setAvailable(false);
    EXPECT_FALSE(_repository.hasBiometricUnlockPackage());
}

TEST_F(VaultRepositoryTest, ExportThenImportGivesTheSameBundle) {
    _repository.createEmptyVault(QStringLiteral("master"), QStringLiteral("rk"));
    _repository.enableBiometricUnlock();
    const EncryptedVaultBundle before = _repository.requireLocalVault();
    const QString backup = _repository.exportEncryptedBackup();
    // Only the start is compared, since the value of exportedAt comes from the clock. The order of
    // the keys is part of the check.
    EXPECT_TRUE(backup.startsWith(
        QStringLiteral(R"({"format":"qb.encrypted-vault-backup","version":1,"exportedAt":")")));

    // Even a backup of the same vault switches biometric unlock off. The bundle text still
    // matches, so the biometric package is not part of the bundle.
    _repository.importEncryptedBackup(backup);
    EXPECT_EQ(_repository.requireLocalVault().toJsonText(), before.toJsonText());
    EXPECT_FALSE(_repository.hasBiometricUnlockPackage());
    EXPECT_EQ(_store.read(QStringLiteral("qb.security.biometricsEnabled")),
              QStringLiteral("false"));
}

// The import takes at most 2 MiB of text, so an export that would be longer is refused rather
// than handed out as a backup that can never be restored; one that fits goes back in whole.
TEST_F(VaultRepositoryTest, AnExportIsNeverLargerThanAnImportTakes) {
    struct Case {
        const char* name;
        qsizetype fileBytes;
        bool exported;
    };
    // Base64 makes 1,398,104 characters of 1 MiB and 1,747,628 of 1.25 MiB, both under the limit
    // of 2,097,152. The second is therefore refused for the length of the whole export, not of the
    // attachment alone.
    const Case cases[] = {
        {"a 1 MiB file", 1024 * 1024, true},
        {"a 1.25 MiB file", 1280 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round replaces the vault that the previous one left in the same store.
        const Vault created = _repository.createEmptyVault(QStringLiteral("master"), std::nullopt);
        VaultEntry entry;
        entry.id = QStringLiteral("message-1");
        entry.space = QStringLiteral("notes");
        entry.attachments = {{.id = QStringLiteral("a"),
                              .name = QStringLiteral("scan.bin"),
                              .size = c.fileBytes,
                              .base64Data = QByteArray(c.fileBytes, '\x5a').toBase64()}};
        // Saving succeeds for both sizes; the limit applies to the export only.
        _repository.saveVault(created.copyWith(created.updatedAt, std::nullopt, {{entry}}));
        const QByteArray stored = _repository.requireLocalVault().toJsonText();
        if (c.exported) {
            const QString backup = _repository.exportEncryptedBackup();
            // Measured in UTF-8 bytes, as a QString's own size counts UTF-16 units.
            EXPECT_LE(backup.toUtf8().size(), 2 * 1024 * 1024);
            _repository.importEncryptedBackup(backup);
            EXPECT_EQ(_repository.requireLocalVault().toJsonText(), stored);
        } else {
            try {
                _repository.exportEncryptedBackup();
                ADD_FAILURE() << "exported";
            } catch (const VaultRepositoryException& e) {
                EXPECT_EQ(e.code(), QStringLiteral("BACKUP_TOO_LARGE"));
            }
        }
    }
}

TEST_F(VaultRepositoryTest, ImportOfAnotherVaultNeedsThatVaultsPassword) {
    InMemorySecureKeyValueStore otherStore;
    SecureVaultStorage otherStorage(otherStore, QString());
    SodiumVaultCrypto otherCrypto(SodiumLibrary::load(), cheapConfig());
    VaultRepository other(otherStorage, otherCrypto);
    other.createEmptyVault(QStringLiteral("other password"), std::nullopt);

    _repository.createEmptyVault(QStringLiteral("mine"), std::nullopt);
    // The import asks for no password. It replaces the stored bundle, and from then on only the
    // password that bundle was made with opens it.
    _repository.importEncryptedBackup(other.exportEncryptedBackup());
    EXPECT_THROW(_repository.unlockWithMasterPassword(QStringLiteral("mine")),
                 SodiumDecryptionException);
    EXPECT_NO_THROW(_repository.unlockWithMasterPassword(QStringLiteral("other password")));
}

TEST_F(VaultRepositoryTest, FailedImportLeavesTheStoredVault) {
    _repository.createEmptyVault(QStringLiteral("master"), std::nullopt);
    const QByteArray before = _repository.requireLocalVault().toJsonText();
    // The format and version match a real export, but exportedAt is absent and the vault object is
    // empty. The type of the exception is left open; what counts is that the stored text stays the
    // same byte for byte.
    EXPECT_ANY_THROW(_repository.importEncryptedBackup(QStringLiteral(
        R"({"format":"qb.encrypted-vault-backup","version":1,"bundle":{"version":3,)"
        R"("model":"m","cipher":"c","vault":{},"updatedAt":"2025-01-01T00:00:00.000"}})")));
    EXPECT_EQ(_repository.requireLocalVault().toJsonText(), before);
}

TEST_F(VaultRepositoryTest, UnavailableCryptoPropagates) {
    UnavailableVaultCrypto noCrypto;
    VaultRepository repository(_storage, noCrypto);
    EXPECT_THROW(repository.createEmptyVault(QStringLiteral("master"), std::nullopt),
                 VaultCryptoUnavailableException);
    // The failed creation must leave nothing behind, or the next start would find a vault that
    // nobody can open.
    EXPECT_FALSE(repository.hasLocalVault());
}

}  // namespace
}  // namespace nimbral
