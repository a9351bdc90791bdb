// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/VaultEntry.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace nimbral::import {

// The header of the vault's own CSV, which the import recognises (CsvDialect::nimbral).
const QStringList& csvExportHeader();

struct CsvExport {
    // UTF-8 CSV with the header, one row per entry, CRLF line ends, every field quoted. Not
    // encrypted.
    QByteArray csv;
    qsizetype entries = 0;
    // Files are not exported: how many there were, and in how many entries.
    qsizetype attachmentsLeftOut = 0;
    qsizetype entriesWithAttachments = 0;
    // The chats (threads and the chat key) are not exported.
    qsizetype chatEntriesLeftOut = 0;
};

// The entries of the spaces "main" and "notes" as CSV. Each entry's lines (what its bubble
// shows) are kept: the first is the title; the lines right after it that read "логин: …",
// "пароль: …", "сайт: …", "totp: …" in that order fill their columns, every other line goes to
// the notes. Importing the file back makes entries with the same lines in the same spaces.
CsvExport exportCsv(const QList<VaultEntry>& entries);

}  // namespace nimbral::import
