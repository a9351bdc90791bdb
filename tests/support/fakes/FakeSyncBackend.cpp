#include "support/fakes/FakeSyncBackend.h"

#include <stdexcept>

namespace nimbral::test {

void FakeSyncBackend::enter(const QString& operation) {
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

Vault FakeSyncBackend::vaultOf(const EncryptedVaultBundle& bundle) const {
    const auto found = _vaults.constFind(nonceOf(bundle));
    if (found == _vaults.constEnd()) {
        throw std::runtime_error("another vault key");
    }
    return *found;
}

QCoro::Task<std::optional<SyncAccount>> FakeSyncBackend::readAccount() {
    enter(QStringLiteral("readAccount"));
    co_return std::optional<SyncAccount>(account);
}

QCoro::Task<> FakeSyncBackend::writeAccount(SyncAccount written) {
    enter(QStringLiteral("writeAccount"));
    account = std::move(written);
    co_return;
}

QCoro::Task<> FakeSyncBackend::clearAccount() {
    enter(QStringLiteral("clearAccount"));
    account.reset();
    co_return;
}

QCoro::Task<std::optional<QString>> FakeSyncBackend::readServerAddress() {
    enter(QStringLiteral("readServerAddress"));
    co_return std::optional<QString>(serverAddress);
}

QCoro::Task<> FakeSyncBackend::writeServerAddress(QString address) {
    enter(QStringLiteral("writeServerAddress"));
    serverAddress = std::move(address);
    co_return;
}

QCoro::Task<Vault> FakeSyncBackend::saveVault(Vault vault) {
    enter(QStringLiteral("saveVault"));
    saved.append(vault);
    localBundle = bundleOf(vault);
    co_return vault;
}

QCoro::Task<bool> FakeSyncBackend::hasLocalVault() {
    enter(QStringLiteral("hasLocalVault"));
    co_return localBundle.has_value();
}

QCoro::Task<EncryptedVaultBundle> FakeSyncBackend::requireLocalVault() {
    enter(QStringLiteral("requireLocalVault"));
    if (!localBundle) {
        throw std::runtime_error("NO_LOCAL_VAULT");
    }
    co_return EncryptedVaultBundle(*localBundle);
}

QCoro::Task<Vault> FakeSyncBackend::unlockEncryptedVaultWithCurrentKey(
    EncryptedVaultBundle bundle) {
    enter(QStringLiteral("unlockEncryptedVaultWithCurrentKey"));
    co_return vaultOf(bundle);
}

QCoro::Task<> FakeSyncBackend::replaceEncryptedVault(EncryptedVaultBundle bundle) {
    enter(QStringLiteral("replaceEncryptedVault"));
    localBundle = std::move(bundle);
    co_return;
}

QCoro::Task<std::optional<QString>> FakeSyncBackend::replaceEncryptedVaultKeepingCurrent(
    EncryptedVaultBundle bundle) {
    enter(QStringLiteral("replaceEncryptedVaultKeepingCurrent"));
    std::optional<QString> kept;
    if (localBundle) {
        kept = QStringLiteral("kept-") + nonceOf(*localBundle);
        keptCopies.append(*kept);
    }
    localBundle = std::move(bundle);
    co_return kept;
}

QCoro::Task<> FakeSyncBackend::rememberSyncedVault(EncryptedVaultBundle bundle) {
    enter(QStringLiteral("rememberSyncedVault"));
    syncedNonce = nonceOf(bundle);
    co_return;
}

QCoro::Task<bool> FakeSyncBackend::localVaultChangedSinceSync() {
    enter(QStringLiteral("localVaultChangedSinceSync"));
    co_return !syncedNonce || !localBundle || nonceOf(*localBundle) != *syncedNonce;
}

QCoro::Task<ChatIdentity> FakeSyncBackend::createChatIdentity() {
    enter(QStringLiteral("createChatIdentity"));
    co_return ChatIdentity(chatIdentity);
}

QCoro::Task<QString> FakeSyncBackend::encryptChatPayload(QString plaintext,
                                                         QString recipientPublicKey) {
    enter(QStringLiteral("encryptChatPayload"));
    co_return QStringLiteral("sealed:") + recipientPublicKey + QLatin1Char(':') + plaintext;
}

QCoro::Task<QString> FakeSyncBackend::decryptChatPayload(QString sealedPayload,
                                                         QString privateKey) {
    enter(QStringLiteral("decryptChatPayload"));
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

}  // namespace nimbral::test
