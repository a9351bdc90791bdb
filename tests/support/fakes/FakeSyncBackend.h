// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/chats/ChatBackend.h"
#include "app/sync/SyncBackend.h"
#include "support/fakes/HeldAnswers.h"

#include <QHash>
#include <QStringList>

#include <exception>

namespace nimbral::test {

// An in-memory vault core, its chat keys and sync store for the sync and chat flows' tables.
// Bundles stand for vaults by the nonce of their vault package: bundleOf() makes one for a vault
// and remembers the vault, so that opening the bundle "with the current key" gives the vault back.
// Every call is logged by name; a failure set in `failures` for an operation is thrown by its next
// call, and an operation in `answers.held` waits for `answers.release(name)` before it answers.
class FakeSyncBackend : public SyncBackend, public ChatBackend {
public:
    QStringList calls;
    QHash<QString, std::exception_ptr> failures;
    HeldAnswers answers;

    std::optional<SyncAccount> account;
    std::optional<QString> serverAddress;
    std::optional<EncryptedVaultBundle> localBundle;
    std::optional<QString> syncedNonce;
    // The open vault's key, as an id, and the one the last exchange was made under.
    QString currentKeyId = QStringLiteral("key-1");
    std::optional<QString> syncedKeyId;
    QList<QString> keptCopies;
    // What createChatIdentity gives.
    ChatIdentity chatIdentity{.publicKey = QStringLiteral("public-key"),
                              .privateKey = QStringLiteral("private-key")};

    // A bundle that opens to `vault`.
    EncryptedVaultBundle bundleOf(const Vault& vault);
    // A bundle of another vault: this device's key does not open it.
    EncryptedVaultBundle bundleOfAnotherVault(Timestamp updatedAt);
    // The vault a bundle opens to (throws when it opens to none: another vault key).
    Vault vaultOf(const EncryptedVaultBundle& bundle) const;

    QCoro::Task<std::optional<SyncAccount>> readAccount() override;
    QCoro::Task<> writeAccount(SyncAccount account) override;
    QCoro::Task<> clearAccount() override;
    QCoro::Task<std::optional<QString>> readServerAddress() override;
    QCoro::Task<> writeServerAddress(QString address) override;
    QCoro::Task<bool> hasLocalVault() override;
    QCoro::Task<EncryptedVaultBundle> requireLocalVault() override;
    QCoro::Task<Vault> unlockEncryptedVaultWithCurrentKey(EncryptedVaultBundle bundle) override;
    QCoro::Task<bool> opensWithCurrentKey(EncryptedVaultBundle bundle) override;
    QCoro::Task<> replaceEncryptedVault(EncryptedVaultBundle bundle) override;
    QCoro::Task<std::optional<QString>> replaceEncryptedVaultKeepingCurrent(
        EncryptedVaultBundle bundle) override;
    QCoro::Task<> rememberSyncedVault(EncryptedVaultBundle bundle) override;
    QCoro::Task<bool> localVaultChangedSinceSync() override;
    QCoro::Task<bool> syncedUnderCurrentKey() override;
    QCoro::Task<ChatIdentity> createChatIdentity() override;
    // A stand-in for sealed boxes: "sealed:" + the recipient's key + ":" + the text. It opens
    // with the private key whose name matches the public one ("private-x" for "public-x").
    QCoro::Task<QString> encryptChatPayload(QString plaintext, QString recipientPublicKey) override;
    QCoro::Task<QString> decryptChatPayload(QString sealedPayload, QString privateKey) override;
    // "public-x" for "private-x" (and "public-key" for "private-key"); any other text is no key
    // (FormatException).
    QCoro::Task<QString> chatPublicKeyOf(QString privateKey) override;

private:
    // Waits while the operation is held, then logs it and throws its failure if one is set.
    QCoro::Task<> enter(QString operation);
    static QString nonceOf(const EncryptedVaultBundle& bundle);

    QHash<QString, Vault> _vaults;
    int _nextNonce = 1;
};

}  // namespace nimbral::test
