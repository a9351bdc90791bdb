// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
#include <string>

namespace nimbral {
namespace {

ProductionCryptoConfig cheapConfig() {
    return ProductionCryptoConfig{.argon2idParams = {.memoryKiB = 8, .iterations = 1}};
}

// Arrays in arrays, or objects as the value of an object's member: each counts a level.
enum class Nesting { Arrays, Objects };

const char* shapeName(Nesting shape) {
    return shape == Nesting::Arrays ? "arrays" : "objects";
}

QByteArray nested(Nesting shape, int depth) {
    if (shape == Nesting::Arrays) {
        return QByteArray(depth, '[') + QByteArray(depth, ']');
    }
    return QByteArray(R"({"a":)").repeated(depth) + "0" + QByteArray(depth, '}');
}

constexpr Nesting kShapes[] = {Nesting::Arrays, Nesting::Objects};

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
        std::function<void(Nesting)> read;
    };
    const Case cases[] = {
        // About 200 KB of brackets: enough to overflow a worker thread's stack by recursion.
        {"backup, kdf",
         [&](Nesting shape) {
             _repository.importEncryptedBackup(withMember(_backup, "kdf", nested(shape, 100'000)));
         }},
        {"backup, vault package",
         [&](Nesting shape) {
             _repository.importEncryptedBackup(
                 withMember(_backup, "vault", nested(shape, 100'000)));
         }},
        // Deeper than the vault file's reader allows: an import must not store what no later
        // open reads.
        {"backup, 600 levels",
         [&](Nesting shape) {
             _repository.importEncryptedBackup(withMember(_backup, "kdf", nested(shape, 600)));
         }},
        {"vault JSON", [](Nesting shape) { Vault::fromJsonText(nested(shape, 100'000)); }},
        {"sync account",
         [&](Nesting shape) {
             _store.write(QString::fromLatin1(SyncSessionStore::storageKey),
                          QString::fromLatin1("{\"email\":" + nested(shape, 100'000) + "}"));
             SyncSessionStore(_store).readAccount();
         }},
    };
    for (const Nesting shape : kShapes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", " + shapeName(shape));
            EXPECT_THROW(c.read(shape), FormatException);
            expectStoredVaultOpens();
        }
    }
}

TEST_F(HostileJsonTest, NestingWithinTheLimitImportsAndTheStoredVaultOpens) {
    for (const Nesting shape : kShapes) {
        SCOPED_TRACE(shapeName(shape));
        _repository.importEncryptedBackup(withMember(_backup, "kdf", nested(shape, 500)));
        expectStoredVaultOpens();
    }
}

}  // namespace
}  // namespace nimbral
