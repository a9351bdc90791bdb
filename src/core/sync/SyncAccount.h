// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/sync/SyncSession.h"

#include <QString>

namespace nimbral {

class CompactJsonWriter;

// The one sync account of this device: the e-mail it connected with and its session.
struct SyncAccount {
    QString email;
    SyncSession session;

    bool operator==(const SyncAccount&) const = default;

    // The same e-mail with another session.
    SyncAccount copyWith(SyncSession newSession) const;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    // Throws FormatException when a required member is missing or has the wrong type.
    static SyncAccount fromJson(const Json& json);
};

}  // namespace nimbral
