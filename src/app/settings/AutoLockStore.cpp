// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/AutoLockStore.h"

#include "core/storage/SecureKeyValueStore.h"
#include "core/worker/VaultWorker.h"

namespace nimbral {

QCoro::Task<std::optional<QString>> SecureAutoLockStore::read() {
    return _worker.run([store = &_store] { return store->read(QString::fromLatin1(storageKey)); });
}

QCoro::Task<> SecureAutoLockStore::write(QString text) {
    return _worker.run([store = &_store, text = std::move(text)] {
        store->write(QString::fromLatin1(storageKey), text);
    });
}

}  // namespace nimbral
