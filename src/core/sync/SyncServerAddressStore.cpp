// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncServerAddressStore.h"

#include "core/storage/SecureKeyValueStore.h"
#include "core/sync/SyncServerAddress.h"

namespace nimbral {

namespace {

QString key() {
    return QString::fromLatin1(SyncServerAddress::storageKey);
}

}  // namespace

std::optional<QString> SyncServerAddressStore::read() const {
    return _store.read(key());
}

void SyncServerAddressStore::write(const QString& address) {
    _store.write(key(), address);
}

}  // namespace nimbral
