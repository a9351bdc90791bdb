// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/json/PulledObject.h"
#include "core/models/Timestamp.h"

#include <QString>

namespace nimbral {

class CompactJsonWriter;

// One device of the vault's owner, as the sync service knows it.
struct TrustedDevice {
    QString id;
    QString name;
    bool current = false;
    bool revoked = false;
    bool serverManaged = false;
    Timestamp lastSeenAt;

    bool operator==(const TrustedDevice&) const = default;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    static TrustedDevice fromJson(const Json& json);
    // The same record and the same failures, from an object read without a document.
    static TrustedDevice fromJson(const PulledObject& object);
};

}  // namespace nimbral
