// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/sync/CoreSyncBackend.h"

#include "core/storage/SecureKeyValueStore.h"
#include "core/sync/SyncServerAddressStore.h"
#include "core/sync/SyncSessionStore.h"
#include "core/vault/AsyncVaultRepository.h"

namespace nimbral {

namespace {

// The vault package's nonce: random for every save, so equal nonces mean the same stored vault.
std::optional<QString> packageNonce(const EncryptedVaultBundle& bundle) {
    if (!bundle.vault || !bundle.vault->is_object()) {
        return std::nullopt;
    }
    const auto found = bundle.vault->find("nonce");
    if (found == bundle.vault->end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

}  // namespace

QCoro::Task<std::optional<SyncAccount>> CoreSyncBackend::readAccount() {
    return _repository.worker().run([sessions = &_sessions] { return sessions->readAccount(); });
}

QCoro::Task<> CoreSyncBackend::writeAccount(SyncAccount account) {
    return _repository.worker().run(
        [sessions = &_sessions, account = std::move(account)] { sessions->writeAccount(account); });
}

QCoro::Task<> CoreSyncBackend::clearAccount() {
    return _repository.worker().run([sessions = &_sessions] { sessions->clear(); });
}

QCoro::Task<std::optional<QString>> CoreSyncBackend::readServerAddress() {
    return _repository.worker().run(
        [store = &_store] { return SyncServerAddressStore(*store).read(); });
}

QCoro::Task<> CoreSyncBackend::writeServerAddress(QString address) {
    return _repository.worker().run([store = &_store, address = std::move(address)] {
        SyncServerAddressStore(*store).write(address);
    });
}

QCoro::Task<bool> CoreSyncBackend::hasLocalVault() {
    return _repository.hasLocalVault();
}

QCoro::Task<EncryptedVaultBundle> CoreSyncBackend::requireLocalVault() {
    return _repository.requireLocalVault();
}

QCoro::Task<Vault> CoreSyncBackend::unlockEncryptedVaultWithCurrentKey(
    EncryptedVaultBundle bundle) {
    return _repository.unlockEncryptedVaultWithCurrentKey(std::move(bundle));
}

QCoro::Task<bool> CoreSyncBackend::opensWithCurrentKey(EncryptedVaultBundle bundle) {
    return _repository.call([bundle = std::move(bundle)](VaultRepository& repository) {
        return repository.opensWithCurrentKey(bundle);
    });
}

QCoro::Task<> CoreSyncBackend::replaceEncryptedVault(EncryptedVaultBundle bundle) {
    return _repository.replaceEncryptedVault(std::move(bundle));
}

QCoro::Task<std::optional<QString>> CoreSyncBackend::replaceEncryptedVaultKeepingCurrent(
    EncryptedVaultBundle bundle) {
    return _repository.replaceEncryptedVaultKeepingCurrent(std::move(bundle));
}

QCoro::Task<> CoreSyncBackend::rememberSyncedVault(EncryptedVaultBundle bundle) {
    return _repository.call(
        [store = &_store, nonce = packageNonce(bundle)](VaultRepository& repository) {
            const QString key = QString::fromLatin1(syncedVaultKey);
            const QString keyIdKey = QString::fromLatin1(syncedVaultKeyIdKey);
            std::optional<QString> keyId;
            try {
                keyId = repository.currentVaultKeyId();
            } catch (const std::exception&) {
                // No vault open (a download on the access screen): the key is not known yet.
            }
            if (nonce) {
                store->write(key, *nonce);
            } else {
                store->remove(key);
            }
            if (nonce && keyId) {
                store->write(keyIdKey, *keyId);
            } else {
                store->remove(keyIdKey);
            }
        });
}

QCoro::Task<bool> CoreSyncBackend::syncedUnderCurrentKey() {
    return _repository.call([store = &_store](VaultRepository& repository) {
        const std::optional<QString> synced = store->read(QString::fromLatin1(syncedVaultKeyIdKey));
        if (!synced) {
            return false;
        }
        try {
            return repository.currentVaultKeyId() == *synced;
        } catch (const std::exception&) {
            return false;
        }
    });
}

QCoro::Task<bool> CoreSyncBackend::localVaultChangedSinceSync() {
    return _repository.call([store = &_store](VaultRepository& repository) {
        const std::optional<QString> synced = store->read(QString::fromLatin1(syncedVaultKey));
        if (!synced) {
            return true;
        }
        const std::optional<QString> stored = packageNonce(repository.requireLocalVault());
        return !stored || *stored != *synced;
    });
}

}  // namespace nimbral
