// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "FuzzSupport.h"

#include "core/import/CsvExport.h"
#include "core/import/CsvImport.h"
#include "core/import/ImportException.h"
#include "core/import/ImportedEntries.h"
#include "core/models/EntryMessageText.h"

#include <QSet>

// What holds for the entries made of whatever a reader of another manager's export accepted:
// every item is an entry or a skip, the summary counts what was made, importing the same file
// again into the vault it filled adds nothing, and the vault's own CSV export of the entries
// imports back to entries of the same lines in the same spaces.
namespace nimbral::fuzz {

inline void checkExportRoundTrip(const QList<VaultEntry>& entries,
                                 const import::EntryConversionOptions& options) {
    // Files are not exported: an entry of files alone leaves nothing behind.
    QList<VaultEntry> withLines;
    for (const VaultEntry& entry : entries) {
        if (!_entryMessageLines(entry).isEmpty()) {
            withLines.append(entry);
        }
    }
    const import::CsvExport exported = import::exportCsv(withLines);
    import::ImportResult back;
    try {
        back = import::readCsv(exported.csv);
    } catch (const import::ImportException&) {
        check(false, "the vault's CSV export is refused by the import");
    }
    check(back.skipped.isEmpty() && back.items.size() == withLines.size(),
          "an exported entry is not read back as one item");
    for (qsizetype i = 0; i < back.items.size(); ++i) {
        import::ImportResult one;
        one.items = {back.items.at(i)};
        const import::ImportedEntries again = import::toVaultEntries(one, options);
        check(again.entries.size() == 1, "an exported entry is not imported back");
        const VaultEntry& entry = again.entries.constFirst();
        check(entry.space == withLines.at(i).space,
              "an exported entry comes back in another space");
        check(_entryMessageLines(entry) == _entryMessageLines(withLines.at(i)),
              "an exported entry comes back with other lines");
    }
}

inline void checkConversion(const import::ImportResult& result) {
    import::EntryConversionOptions options;
    options.time = Timestamp::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
    // Small enough that the sizes of the files an input can carry are on both sides of it.
    options.maxAttachmentBytes = 48;
    const import::ImportedEntries made = import::toVaultEntries(result, options);
    const import::ImportSummary& summary = made.summary;
    check(summary.skipped.size() >= result.skipped.size() &&
              summary.skipped.mid(0, result.skipped.size()) == result.skipped,
          "the reader's skipped items are not the summary's first");
    check(
        made.entries.size() + summary.skipped.size() - result.skipped.size() == result.items.size(),
        "an item is neither an entry nor skipped");
    check(summary.entries == made.entries.size(), "the summary miscounts the entries");
    qsizetype notes = 0;
    qsizetype attachments = 0;
    QSet<QString> ids;
    for (const VaultEntry& entry : made.entries) {
        check(entry.space == u"main" || entry.space == u"notes", "an entry of another space");
        notes += entry.space == u"notes" ? 1 : 0;
        attachments += entry.attachments.size();
        for (const VaultAttachment& attachment : entry.attachments) {
            check(attachment.size <= options.maxAttachmentBytes, "an oversized file was attached");
        }
        check(!ids.contains(entry.id), "two entries of one id");
        ids.insert(entry.id);
    }
    check(summary.notes == notes, "the summary miscounts the notes");
    check(summary.attachments == attachments, "the summary miscounts the files");

    checkExportRoundTrip(made.entries, options);

    options.existing = made.entries;
    const import::ImportedEntries again = import::toVaultEntries(result, options);
    check(again.entries.isEmpty(), "importing the same file twice adds entries");
}

}  // namespace nimbral::fuzz
