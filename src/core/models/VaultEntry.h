// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/json/PulledObject.h"
#include "core/models/Timestamp.h"
#include "core/models/VaultAttachment.h"
#include "core/models/VaultCustomField.h"

#include <QList>
#include <QString>
#include <QTypeInfo>

#include <optional>

namespace nimbral {

class CompactJsonWriter;

// One entry of a space: a password record, a note, a message with files or a chat thread.
struct VaultEntry {
    QString id;
    QString space = QStringLiteral("main");
    QString title;
    QString website;
    QString username;
    QString password;
    QString notes;
    QList<VaultCustomField> customFields;
    QList<VaultAttachment> attachments;
    Timestamp updatedAt;

    bool operator==(const VaultEntry&) const = default;

    // A new entry with the given parts replaced and everything else kept.
    VaultEntry copyWith(std::optional<QList<VaultCustomField>> customFields = std::nullopt,
                        std::optional<Timestamp> updatedAt = std::nullopt) const;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    static VaultEntry fromJson(const Json& json);
    // The same record and the same failures, from an object read without a document.
    static VaultEntry fromJson(const PulledObject& object);
};

}  // namespace nimbral

// Moved as bytes when a list makes room or closes a gap: every member is.
Q_DECLARE_TYPEINFO(nimbral::VaultEntry, Q_RELOCATABLE_TYPE);
