// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeSyncBackend.h"

#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/FormatException.h"

#include <stdexcept>

namespace nimbral::test {

QCoro::Task<> FakeSyncBackend::enter(QString operation) {
    QCoro::Task<> held = answers.pass(operation);
    co_await std::move(held);
    calls.append(operation);
    if (std::exception_ptr failure = failures.take(operation)) {
        std::rethrow_exception(failure);
    }
}

QString FakeSyncBackend::nonceOf(const EncryptedVaultBundle& bundle) {
    return QString::fromStdString(bundle.vault->at("nonce").get<std::string>());
}

EncryptedVaultBundle FakeSyncBackend::bundleOf(const Vault& vault) {
    const QString nonce = QStringLiteral("nonce-%1").arg(_nextNonce++);
    _vaults.insert(nonce, vault);
    EncryptedVaultBundle bundle;
    bundle.vault = EncryptedVaultBundle::makeObject(Json{{"nonce", nonce.toStdString()}});
    bundle.masterPackage = EncryptedVaultBundle::makeObject(Json::object());
    bundle.updatedAt = vault.updatedAt;
    return bundle;
}

EncryptedVaultBundle FakeSyncBackend::bundleOfAnotherVault(Timestamp updatedAt) {
    EncryptedVaultBundle bundle;
    bundle.vault = EncryptedVaultBundle::makeObject(
        Json{{"nonce", QStringLiteral("foreign-%1").arg(_nextNonce++).toStdString()}});
    bundle.masterPackage = EncryptedVaultBundle::makeObject(Json::object());
    bundle.updatedAt = updatedAt;
    return bundle;
}

Vault FakeSyncBackend::vaultOf(const EncryptedVaultBundle& bundle) const {
    const auto found = _vaults.constFind(nonceOf(bundle));
    if (found == _vaults.constEnd()) {
        throw SodiumDecryptionException("another vault key");
    }
    return *found;
}

QCoro::Task<std::optional<SyncAccount>> FakeSyncBackend::readAccount() {
    QCoro::Task<> entered = enter(QStringLiteral("readAccount"));
    co_await std::move(entered);
    co_return std::optional<SyncAccount>(account);
}

QCoro::Task<> FakeSyncBackend::writeAccount(SyncAccount written) {
    QCoro::Task<> entered = enter(QStringLiteral("writeAccount"));
    co_await std::move(entered);
    account = std::move(written);
    co_return;
}

QCoro::Task<> FakeSyncBackend::clearAccount() {
    QCoro::Task<> entered = enter(QStringLiteral("clearAccount"));
    co_await std::move(entered);
    account.reset();
    co_return;
}

QCoro::Task<std::optional<QString>> FakeSyncBackend::readServerAddress() {
    QCoro::Task<> entered = enter(QStringLiteral("readServerAddress"));
    co_await std::move(entered);
    co_return std::optional<QString>(serverAddress);
}

QCoro::Task<> FakeSyncBackend::writeServerAddress(QString address) {
    QCoro::Task<> entered = enter(QStringLiteral("writeServerAddress"));
    co_await std::move(entered);
    serverAddress = std::move(address);
    co_return;
}

QCoro::Task<bool> FakeSyncBackend::hasLocalVault() {
    QCoro::Task<> entered = enter(QStringLiteral("hasLocalVault"));
    co_await std::move(entered);
    co_return localBundle.has_value();
}

QCoro::Task<EncryptedVaultBundle> FakeSyncBackend::requireLocalVault() {
    QCoro::Task<> entered = enter(QStringLiteral("requireLocalVault"));
    co_await std::move(entered);
    if (!localBundle) {
        throw std::runtime_error("NO_LOCAL_VAULT");
    }
    co_return EncryptedVaultBundle(*localBundle);
}

QCoro::Task<Vault> FakeSyncBackend::unlockEncryptedVaultWithCurrentKey(
    EncryptedVaultBundle bundle) {
    QCoro::Task<> entered = enter(QStringLiteral("unlockEncryptedVaultWithCurrentKey"));
    co_await std::move(entered);
    co_return vaultOf(bundle);
}

QCoro::Task<bool> FakeSyncBackend::opensWithCurrentKey(EncryptedVaultBundle bundle) {
    QCoro::Task<> entered = enter(QStringLiteral("opensWithCurrentKey"));
    co_await std::move(entered);
    co_return _vaults.contains(nonceOf(bundle));
}

QCoro::Task<> FakeSyncBackend::replaceEncryptedVault(EncryptedVaultBundle bundle) {
    QCoro::Task<> entered = enter(QStringLiteral("replaceEncryptedVault"));
    co_await std::move(entered);
    localBundle = std::move(bundle);
    co_return;
}

QCoro::Task<std::optional<QString>> FakeSyncBackend::replaceEncryptedVaultKeepingCurrent(
    EncryptedVaultBundle bundle) {
    QCoro::Task<> entered = enter(QStringLiteral("replaceEncryptedVaultKeepingCurrent"));
    co_await std::move(entered);
    std::optional<QString> kept;
    if (localBundle) {
        kept = QStringLiteral("kept-") + nonceOf(*localBundle);
        keptCopies.append(*kept);
    }
    localBundle = std::move(bundle);
    co_return kept;
}

QCoro::Task<> FakeSyncBackend::rememberSyncedVault(EncryptedVaultBundle bundle) {
    QCoro::Task<> entered = enter(QStringLiteral("rememberSyncedVault"));
    co_await std::move(entered);
    syncedNonce = nonceOf(bundle);
    syncedKeyId = currentKeyId;
    co_return;
}

QCoro::Task<bool> FakeSyncBackend::localVaultChangedSinceSync() {
    QCoro::Task<> entered = enter(QStringLiteral("localVaultChangedSinceSync"));
    co_await std::move(entered);
    co_return !syncedNonce || !localBundle || nonceOf(*localBundle) != *syncedNonce;
}

QCoro::Task<bool> FakeSyncBackend::syncedUnderCurrentKey() {
    QCoro::Task<> entered = enter(QStringLiteral("syncedUnderCurrentKey"));
    co_await std::move(entered);
    co_return syncedKeyId == currentKeyId;
}

QCoro::Task<ChatIdentity> FakeSyncBackend::createChatIdentity() {
    QCoro::Task<> entered = enter(QStringLiteral("createChatIdentity"));
    co_await std::move(entered);
    co_return ChatIdentity(chatIdentity);
}

QCoro::Task<QString> FakeSyncBackend::encryptChatPayload(QString plaintext,
                                                         QString recipientPublicKey) {
    QCoro::Task<> entered = enter(QStringLiteral("encryptChatPayload"));
    co_await std::move(entered);
    co_return QStringLiteral("sealed:") + recipientPublicKey + QLatin1Char(':') + plaintext;
}

QCoro::Task<QString> FakeSyncBackend::decryptChatPayload(QString sealedPayload,
                                                         QString privateKey) {
    QCoro::Task<> entered = enter(QStringLiteral("decryptChatPayload"));
    co_await std::move(entered);
    if (!privateKey.startsWith(QStringLiteral("private"))) {
        throw std::runtime_error("not a private key");
    }
    const QString prefix = QStringLiteral("sealed:public") +
                           privateKey.mid(QStringLiteral("private").size()) + QLatin1Char(':');
    if (!sealedPayload.startsWith(prefix)) {
        throw std::runtime_error("the box does not open");
    }
    co_return sealedPayload.mid(prefix.size());
}

QCoro::Task<QString> FakeSyncBackend::chatPublicKeyOf(QString privateKey) {
    QCoro::Task<> entered = enter(QStringLiteral("chatPublicKeyOf"));
    co_await std::move(entered);
    const QString prefix = QStringLiteral("private-");
    if (!privateKey.startsWith(prefix)) {
        throw FormatException("not a private key");
    }
    co_return QStringLiteral("public-") + privateKey.mid(prefix.size());
}

}  // namespace nimbral::test
