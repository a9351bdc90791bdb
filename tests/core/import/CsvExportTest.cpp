// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportTestPrinting.h"
#include "core/import/CsvExport.h"
#include "core/import/CsvImport.h"
#include "core/import/CsvReader.h"
#include "core/import/ImportedEntries.h"
#include "core/models/EntryMessageText.h"

#include <gtest/gtest.h>

namespace nimbral::import {
namespace {

// Writes vault entries out with exportCsv and checks the result twice: as raw text and cells, and
// by reading it back through the import. typed makes an entry from message text, vaultEntries
// gathers the forms worth testing, and reimport runs detection, reading and conversion in that
// order. Entries are compared after the trip by their message lines and space, since the reimport
// sets a time of its own. The times are fixed, so no result depends on the clock.
const Timestamp typedAt = Timestamp::parse(std::string_view("2024-06-01T12:00:00.000"));

// The number becomes part of the id handed over as the existing entry, so 3 gives "e-3"; entries
// that share a list need different numbers. The text must be one that makes an entry.
VaultEntry typed(const QString& text, const QString& space = "main", int n = 0) {
    std::optional<VaultEntry> entry = _entryFromMessageText(
        text, typedAt,
        MessageTextOptions{.attachments = {},
                           .existing = VaultEntry{.id = QStringLiteral("e-%1").arg(n)},
                           .space = space});
    return *entry;
}

// Entries of every form the vault holds: typed ones, ones whose lines look like the labelled
// columns in and out of their order, lines CSV must quote, and the older record form.
QList<VaultEntry> vaultEntries() {
    // Order matters here: the column test reads rows by index, such as 0 for Bank, 5 for Wi-Fi and
    // 7 for the legacy entry. A new form belongs at the end, and raises the row count of 8
    // expected there.
    QList<VaultEntry> entries = {
        typed("Bank\nлогин: ivan\nпароль: hunter2\nсайт: https://bank.example\ntotp: JBSWY3DP\n"
              "PIN: 1234\nfirst, with a comma\n\"quoted\" line",
              "main", 1),
        typed("Order\nпароль: first\nлогин: second", "main", 2),
        typed("Spaced\nлогин:  two spaces\nпароль:\nсайт:x", "main", 3),
        typed("Name: Mail\nlogin: me", "main", 4),
        typed("Почта\nпочта", "main", 5),
        typed("Wi-Fi\nSSID home\nkey 42 🐴", "notes", 6),
        typed("one line only", "notes", 7),
    };
    // Filled field by field instead of through message text, so its values sit in the named fields
    // and carry no labels.
    VaultEntry legacy;
    legacy.id = "legacy";
    legacy.title = "Legacy";
    legacy.website = "https://old.example";
    legacy.username = "old";
    legacy.password = "pw";
    // The CRLF separates two lines like a plain LF does: the exported notes cell ends in "n1\nn2".
    legacy.notes = "n1\r\nn2";
    legacy.updatedAt = typedAt;
    entries.append(legacy);
    return entries;
}

ImportedEntries reimport(const QByteArray& csv) {
    EXPECT_EQ(detectCsv(csv).dialect, CsvDialect::nimbral);
    EntryConversionOptions options;
    // Differs from typedAt, so a comparison that took in the entries' times would fail after the
    // round trip.
    options.time = Timestamp::parse(std::string_view("2025-01-01T00:00:00.000"));
    return toVaultEntries(readCsv(csv), options);
}

TEST(CsvExportTest, RoundTripKeepsEveryEntrysLinesAndSpace) {
    const QList<VaultEntry> entries = vaultEntries();
    const CsvExport exported = exportCsv(entries);
    EXPECT_EQ(exported.entries, entries.size());
    const ImportedEntries back = reimport(exported.csv);
    // The loop below indexes both lists by the same i, so a wrong count has to stop the test here.
    ASSERT_EQ(back.entries.size(), entries.size());
    EXPECT_TRUE(back.summary.skipped.isEmpty());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(_entryMessageLines(back.entries[i]), _entryMessageLines(entries[i])) << i;
        EXPECT_EQ(back.entries[i].space, entries[i].space) << i;
    }
    // A second round trip gives the same file.
    EXPECT_EQ(exportCsv(back.entries).csv, exported.csv);
}

TEST(CsvExportTest, LabelledLinesInTheImportsOrderFillTheirColumns) {
    const CsvTable table = readCsvTable(exportCsv(vaultEntries()).csv);
    EXPECT_EQ(table.header, csvExportHeader());
    ASSERT_EQ(table.rows.size(), 8);
    EXPECT_EQ(table.rows[0],
              (QStringList{"Bank", "ivan", "hunter2", "https://bank.example", "JBSWY3DP",
                           "PIN: 1234\nfirst, with a comma\n\"quoted\" line", "main"}));
    // Out of order, the later line stays a line of the notes.
    EXPECT_EQ(table.rows[1], (QStringList{"Order", "", "first", "", "", "логин: second", "main"}));
    // A value that would not come back the same stays a line too.
    EXPECT_EQ(table.rows[2], (QStringList{"Spaced", "", "", "", "",
                                          "логин:  two spaces\nпароль:\nсайт:x", "main"}));
    EXPECT_EQ(table.rows[5],
              (QStringList{"Wi-Fi", "", "", "", "", "SSID home\nkey 42 🐴", "notes"}));
    // The old fields have no label to match a column, so they follow each other in the notes cell:
    // website, username, password, then the notes.
    EXPECT_EQ(table.rows[7], (QStringList{"Legacy", "", "", "", "",
                                          "https://old.example\nold\npw\nn1\nn2", "main"}));
}

TEST(CsvExportTest, FilesAndChatsAreLeftOutAndCounted) {
    VaultEntry withFiles = typed("Scan\nпаспорт", "main", 1);
    withFiles.attachments = {
        VaultAttachment{.id = "a1", .name = "scan.pdf", .size = 3, .base64Data = "JVBE"},
        VaultAttachment{.id = "a2", .name = "b.png", .size = 3, .base64Data = "iVBO"}};
    // The copy keeps both attachments, which is why the test expects 4 files left out over 2
    // entries.
    VaultEntry fileOnly = withFiles;
    fileOnly.id = "file-only";
    fileOnly.title = "scan.pdf";
    // Drops the typed lines, so the title is the one text left to export.
    fileOnly.customFields.clear();
    VaultEntry thread = typed("contact", "chats", 3);
    VaultEntry identity = typed("chat identity", "chats", 4);
    const CsvExport exported = exportCsv({withFiles, thread, fileOnly, identity});
    // The two entries in the "chats" space are left out whole, while the two with files are still
    // written without their files.
    EXPECT_EQ(exported.entries, 2);
    EXPECT_EQ(exported.attachmentsLeftOut, 4);
    EXPECT_EQ(exported.entriesWithAttachments, 2);
    EXPECT_EQ(exported.chatEntriesLeftOut, 2);
    EXPECT_FALSE(exported.csv.contains("contact"));
    // "JVBE" is the content of the first attachment, so file data must not leak into a cell
    // either.
    EXPECT_FALSE(exported.csv.contains("JVBE"));
    const ImportedEntries back = reimport(exported.csv);
    ASSERT_EQ(back.entries.size(), 2);
    EXPECT_EQ(_entryMessageLines(back.entries[0]), (QStringList{"Scan", "паспорт"}));
    // A file's entry keeps its title as its one line.
    EXPECT_EQ(_entryMessageLines(back.entries[1]), QStringList{"scan.pdf"});
}

TEST(CsvExportTest, AnEmptyVaultIsTheHeaderAlone) {
    const CsvExport exported = exportCsv({});
    EXPECT_EQ(exported.csv,
              "\"title\",\"username\",\"password\",\"url\",\"totp\",\"notes\","
              "\"space\"\r\n");
    // A header with no rows is a valid file: reading it gives no items and throws nothing.
    EXPECT_TRUE(readCsv(exported.csv).items.isEmpty());
}

}  // namespace
}  // namespace nimbral::import
