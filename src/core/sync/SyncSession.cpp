// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/sync/SyncSession.h"

#include "core/models/RecordJson.h"

namespace nimbral {

SyncSession SyncSession::copyWith(qint64 newVaultVersion) const {
    SyncSession copy = *this;
    copy.vaultVersion = newVaultVersion;
    return copy;
}

void SyncSession::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("userId");
    writer.text(userId);
    writer.key("deviceId");
    writer.text(deviceId);
    writer.key("token");
    writer.text(token);
    detail::writeTime(writer, "expiresAt", expiresAt);
    writer.key("vaultVersion");
    writer.integer(vaultVersion);
    writer.endObject();
}

Json SyncSession::toJson() const {
    return detail::toJsonViaText(*this);
}

SyncSession SyncSession::fromJson(const Json& json) {
    json::requireObject(json, "session");
    return SyncSession{
        .userId = json::requiredText(json, "userId"),
        .deviceId = json::requiredText(json, "deviceId"),
        .token = json::requiredText(json, "token"),
        .expiresAt = json::requiredTime(json, "expiresAt"),
        .vaultVersion = json::optionalInteger(json, "vaultVersion", 0),
    };
}

}  // namespace nimbral
