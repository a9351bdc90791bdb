// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/json/PulledObject.h"

#include <QString>
#include <QTypeInfo>

namespace nimbral {

class CompactJsonWriter;

// One labelled value of an entry. Records are values: a change builds a new record.
struct VaultCustomField {
    QString id;
    QString label;
    QString value;
    bool secret = true;

    bool operator==(const VaultCustomField&) const = default;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    static VaultCustomField fromJson(const Json& json);
    // The same record and the same failures, from an object read without a document.
    static VaultCustomField fromJson(const PulledObject& object);
};

}  // namespace nimbral

// Moved as bytes when a list makes room or closes a gap: every member is.
Q_DECLARE_TYPEINFO(nimbral::VaultCustomField, Q_RELOCATABLE_TYPE);
