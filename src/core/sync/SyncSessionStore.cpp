// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncSessionStore.h"

#include "core/json/CompactJsonWriter.h"
#include "core/json/JsonFields.h"
#include "core/storage/SecureKeyValueStore.h"

namespace nimbral {

namespace {

QString key() {
    return QString::fromLatin1(SyncSessionStore::storageKey);
}

}  // namespace

std::optional<SyncAccount> SyncSessionStore::readAccount() const {
    const std::optional<QString> text = _store.read(key());
    if (!text) {
        return std::nullopt;
    }
    return SyncAccount::fromJson(json::parse(text->toUtf8()));
}

void SyncSessionStore::writeAccount(const SyncAccount& account) {
    QByteArray text;
    CompactJsonWriter writer(text);
    account.writeJson(writer);
    _store.write(key(), QString::fromUtf8(text));
}

void SyncSessionStore::clear() {
    _store.remove(key());
}

}  // namespace nimbral
