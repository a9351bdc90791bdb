// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/Timestamp.h"
#include "core/models/VaultAttachment.h"
#include "core/models/VaultCustomField.h"
#include "core/models/VaultEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace nimbral {

// The conversions between a message text and a vault entry. All are pure: no state, no input or
// output, no failure. The app's composer and bubbles and every importer share them, so an entry
// made from another manager's item is exactly the one typing its lines would make.

// Trims the characters of the Unicode White_Space property and U+FEFF from both ends.
QString _trimMessageText(const QString& text);

// The text split at every run of CR and LF, each piece trimmed, empty pieces dropped.
QStringList _nonEmptyTextLines(const QString& text);

// The title a first line gives: the part after "название", "name" or "title" (any letter case)
// and one of ":", "=", "-", or else the whole line; trimmed.
QString _stripOptionalTitlePrefix(const QString& line);

struct MessageTextOptions {
    // Replace the attachments of `existing` when not empty.
    QList<VaultAttachment> attachments;
    // The entry being edited: it gives the id, and the space and attachments where not given.
    std::optional<VaultEntry> existing;
    std::optional<QString> space;
};

// A new entry from a message text, or none when there is neither a text line nor an attachment.
std::optional<VaultEntry> _entryFromMessageText(const QString& text, Timestamp time,
                                                const MessageTextOptions& options = {});

// The fields shown for an entry: its non-empty legacy fields (website, username, password, each
// line of the notes), then its own custom fields whose value is not blank.
QList<VaultCustomField> _entryFreeFields(const VaultEntry& entry);

// The entry as one text: the title (unless the first value repeats it) and the field values,
// one per line.
QString _entryMessageText(const VaultEntry& entry);

// The non-empty lines of the message text: what a bubble shows.
QStringList _entryMessageLines(const VaultEntry& entry);

}  // namespace nimbral
