#pragma once

#include "FuzzSupport.h"

#include "core/import/ImportedEntries.h"

#include <QSet>

// What holds for the entries made of whatever a reader of another manager's export accepted:
// every item is an entry or a skip, the summary counts what was made, and importing the same
// file again into the vault it filled adds nothing.
namespace nimbral::fuzz {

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

    options.existing = made.entries;
    const import::ImportedEntries again = import::toVaultEntries(result, options);
    check(again.entries.isEmpty(), "importing the same file twice adds entries");
}

}  // namespace nimbral::fuzz
