// Every reader of text from outside the process goes through the one bounded JSON reader: deep
// nesting is refused as a format error (never a crash of the worker), and what an import accepts
// the vault reader accepts too.
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/json/FormatException.h"
#include "core/models/Vault.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "core/sync/SyncSessionStore.h"
#include "core/vault/VaultRepository.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace nimbral {
namespace {

ProductionCryptoConfig cheapConfig() {
    return ProductionCryptoConfig{.argon2idParams = {.memoryKiB = 8, .iterations = 1}};
}

QByteArray nested(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

// The backup text with `inserted` placed as the value of a new member of the named object.
QString withMember(const QString& backup, const QByteArray& object, const QByteArray& inserted) {
    QByteArray text = backup.toUtf8();
    const QByteArray key = "\"" + object + "\":{";
    const qsizetype at = text.indexOf(key);
    EXPECT_GE(at, 0) << object.toStdString();
    text.insert(at + key.size(), "\"extra\":" + inserted + ",");
    return QString::fromUtf8(text);
}

class HostileJsonTest : public ::testing::Test {
protected:
    void SetUp() override {
        Vault vault = _repository.createEmptyVault(QStringLiteral("пароль"), std::nullopt);
        _repository.saveVault(vault);
        _backup = _repository.exportEncryptedBackup();
    }

    // The stored vault still opens with its password.
    void expectStoredVaultOpens() {
        EXPECT_NO_THROW(_repository.unlockWithMasterPassword(QStringLiteral("пароль")));
    }

    InMemorySecureKeyValueStore _store;
    QTemporaryDir _folder;
    SecureVaultStorage _storage{_store, _folder.filePath(QStringLiteral("vault.json"))};
    SodiumVaultCrypto _crypto{SodiumLibrary::load(), cheapConfig()};
    VaultRepository _repository{_storage, _crypto};
    QString _backup;
};

TEST_F(HostileJsonTest, DeepNestingIsRefusedByEveryReaderAndLeavesTheStoredVault) {
    struct Case {
        const char* name;
        std::function<void()> read;
    };
    const Case cases[] = {
        // About 200 KB of brackets: enough to overflow a worker thread's stack by recursion.
        {"backup, kdf",
         [&] { _repository.importEncryptedBackup(withMember(_backup, "kdf", nested(100'000))); }},
        {"backup, vault package",
         [&] { _repository.importEncryptedBackup(withMember(_backup, "vault", nested(100'000))); }},
        // Deeper than the vault file's reader allows: an import must not store what no later
        // open reads.
        {"backup, 600 levels",
         [&] { _repository.importEncryptedBackup(withMember(_backup, "kdf", nested(600))); }},
        {"vault JSON", [] { Vault::fromJsonText(nested(100'000)); }},
        {"sync account",
         [&] {
             _store.write(QString::fromLatin1(SyncSessionStore::storageKey),
                          QString::fromLatin1("{\"email\":" + nested(100'000) + "}"));
             SyncSessionStore(_store).readAccount();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.read(), FormatException);
        expectStoredVaultOpens();
    }
}

TEST_F(HostileJsonTest, NestingWithinTheLimitImportsAndTheStoredVaultOpens) {
    _repository.importEncryptedBackup(withMember(_backup, "kdf", nested(500)));
    expectStoredVaultOpens();
}

}  // namespace
}  // namespace nimbral
