// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncAccount.h"

#include "core/models/RecordJson.h"

namespace nimbral {

SyncAccount SyncAccount::copyWith(SyncSession newSession) const {
    return SyncAccount{.email = email, .session = std::move(newSession)};
}

void SyncAccount::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("email");
    writer.text(email);
    writer.key("session");
    session.writeJson(writer);
    writer.endObject();
}

Json SyncAccount::toJson() const {
    return detail::toJsonViaText(*this);
}

SyncAccount SyncAccount::fromJson(const Json& json) {
    json::requireObject(json, "sync account");
    return SyncAccount{
        .email = json::requiredText(json, "email"),
        .session = SyncSession::fromJson(json::requiredObject(json, "session")),
    };
}

}  // namespace nimbral
