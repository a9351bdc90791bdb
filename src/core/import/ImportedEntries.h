// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/import/ImportedItem.h"
#include "core/models/Timestamp.h"
#include "core/models/VaultAttachment.h"
#include "core/models/VaultEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace nimbral::import {

// A file of an item that stays behind because it is larger than an attachment may be.
struct OversizedAttachment {
    QString itemTitle;
    QString name;
    qint64 size = 0;

    bool operator==(const OversizedAttachment&) const = default;
};

// What an import will do, shown before anything is stored.
struct ImportSummary {
    // The entries made, of them notes (the space "notes").
    qsizetype entries = 0;
    qsizetype notes = 0;
    qsizetype attachments = 0;
    // The reader's skipped items, then the items that are exact copies of another.
    QList<SkippedItem> skipped;
    QList<OversizedAttachment> oversizedAttachments;

    bool operator==(const ImportSummary&) const = default;
};

struct ImportedEntries {
    QList<VaultEntry> entries;
    ImportSummary summary;
};

struct EntryConversionOptions {
    // The entries' time; their ids are "import-<time in µs>-<n>".
    Timestamp time;
    // The open vault's entries: an item whose entry would be an exact copy of one of them (same
    // space, same lines, same files) is skipped, so that importing a file twice adds nothing.
    QList<VaultEntry> existing;
    // Makes the Base64 text an attachment keeps from a file's bytes (the vault's constant-time
    // codec); plain Base64 when not given.
    std::function<QByteArray(QByteArray)> encodeAttachment;
    // Files above this stay behind and are listed in the summary.
    qint64 maxAttachmentBytes = kMaxAttachmentBytes;
};

// The text typing the item would take: the title line, then "логин: …", "пароль: …",
// "сайт: …", "totp: …", one line "<name>: <value>" per custom field, the notes' lines. Empty
// parts give no line. A title that is empty becomes the site's host, else the username.
QString importedItemText(const ImportedItem& item);

// One entry per item, exactly the entry that typing importedItemText into the composer of the
// space "main" (of "notes" for a notes-only item) with the item's files attached would make:
// it shows, masks and is found like any other. Items that would be exact copies of an entry made
// before them or of an existing one are skipped with the reason, as are items with no text.
ImportedEntries toVaultEntries(const ImportResult& result, const EntryConversionOptions& options);

}  // namespace nimbral::import
