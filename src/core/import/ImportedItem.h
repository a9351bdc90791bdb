// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace nimbral::import {

// What every reader of another manager's export produces, whatever the format: one record per
// item of the other database, before anything becomes a vault entry. Readers fill what their
// format has and leave the rest empty; turning items into entries is one function for all.

struct ImportedField {
    QString name;
    QString value;

    bool operator==(const ImportedField&) const = default;
};

struct ImportedAttachment {
    QString name;
    QByteArray data;

    bool operator==(const ImportedAttachment&) const = default;
};

struct ImportedItem {
    QString title;
    QString username;
    QString password;
    QString url;
    // An otpauth:// URI or a bare Base32 secret, as the other manager kept it.
    QString totp;
    QList<ImportedField> fields;
    QString notes;
    QList<ImportedAttachment> attachments;
    // The folder or group path the item sat in ("Work/Mail"), empty at the top.
    QString folder;
    // An item with nothing but a title and notes (a secure note): it goes to the notes space.
    bool notesOnly = false;

    bool operator==(const ImportedItem&) const = default;
};

// An item of the other database that does not become an entry, and why (shown in the summary).
struct SkippedItem {
    QString title;
    QString reason;
    // The reason as a code for a caller that words it itself (the rescue tool speaks English):
    // "EMPTY", "DUPLICATE", "ALREADY_IN_VAULT", "DELETED", "UNSUPPORTED_TYPE"; empty when the
    // reader has no code for it.
    QString code;

    bool operator==(const SkippedItem&) const = default;
};

struct ImportResult {
    QList<ImportedItem> items;
    QList<SkippedItem> skipped;
};

}  // namespace nimbral::import
