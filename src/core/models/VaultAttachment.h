// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/json/PulledObject.h"
#include "core/models/Timestamp.h"

#include <QByteArray>
#include <QString>
#include <QTypeInfo>

namespace nimbral {

class CompactJsonWriter;

// The largest file taken into the vault, in bytes (100 MiB): attached in the app or imported.
inline constexpr qint64 kMaxAttachmentBytes = 104'857'600;

// One attached file. The bytes stay in the Base64 text they are stored as (ASCII, implicitly
// shared), so copying an attachment never copies the file, and decoding happens only when the
// file is saved to disk.
struct VaultAttachment {
    QString id;
    QString name = QStringLiteral("file");
    qint64 size = 0;
    QByteArray base64Data;
    Timestamp createdAt;  // defaults to the Unix epoch held as a local time

    bool operator==(const VaultAttachment&) const = default;

    void writeJson(CompactJsonWriter& writer) const;
    Json toJson() const;
    static VaultAttachment fromJson(const Json& json);
    // The same record and the same failures, from an object read without a document.
    static VaultAttachment fromJson(const PulledObject& object);
};

}  // namespace nimbral

// Moved as bytes when a list makes room or closes a gap: every member is.
Q_DECLARE_TYPEINFO(nimbral::VaultAttachment, Q_RELOCATABLE_TYPE);
