// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/models/Timestamp.h"

#include <QString>

namespace nimbral {

class CompactJsonWriter;

// The bearer session that the sync service issued to this device.
struct SyncSession {
    QString userId;
    QString deviceId;
    // Sent as "authorization" on every authenticated call; a secret, kept in secure storage only.
    QString token;
    Timestamp expiresAt;
    // The service's vault version that the local vault is known to correspond to; 0 = none yet.
    qint64 vaultVersion = 0;

    bool operator==(const SyncSession&) const = default;

    // The same user, device, token and expiry with another vault version.
    SyncSession copyWith(qint64 newVaultVersion) const;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    // Throws FormatException when a required member is missing or has the wrong type.
    static SyncSession fromJson(const Json& json);
};

}  // namespace nimbral
