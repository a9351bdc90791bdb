// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportTestPrinting.h"
#include "core/import/ImportedEntries.h"
#include "core/models/EntryMessageText.h"

#include <gtest/gtest.h>

namespace nimbral::import {
namespace {

// Turns hand-built ImportedItems into vault entries and checks the text made for an item, the
// entry made from that text, the attached files and the skipping of copies. The tests start from
// bank, change a part of it, and pass the items through convert or, where they need an encoder or
// skips from the reader, straight to toVaultEntries. Results are checked in the returned entries
// and in the summary, which counts what was made and lists what was not. This fixed time is the
// one the new entries and their files must carry.
const Timestamp importTime = Timestamp::parse(std::string_view("2025-03-05T09:05:00.000"));

// Has every part that becomes a line of text, and neither folder nor files. Each call returns a
// fresh item, so a test can alter its copy without touching another's.
ImportedItem bank() {
    ImportedItem item;
    item.title = "Bank";
    item.username = "ivan";
    item.password = "hunter2";
    item.url = "https://bank.example";
    item.totp = "otpauth://totp/Bank:ivan?secret=JBFHX9CSUMMI2IFV";
    item.fields = {{"PIN", "1234"}, {"Branch", "Mitte"}};
    item.notes = "first\n\nsecond";
    return item;
}

ImportResult resultOf(QList<ImportedItem> items) {
    ImportResult result;
    result.items = std::move(items);
    return result;
}

// The default limit is 100 MiB, 100 × 1024 × 1024 bytes. No encoder is set here, so files get
// plain Base64.
ImportedEntries convert(QList<ImportedItem> items, QList<VaultEntry> existing = {},
                        qint64 maxAttachmentBytes = 104'857'600) {
    EntryConversionOptions options;
    options.time = importTime;
    options.existing = std::move(existing);
    options.maxAttachmentBytes = maxAttachmentBytes;
    return toVaultEntries(resultOf(std::move(items)), options);
}

TEST(ImportedEntriesTest, TheTextHasTheTitleTheLabelledLinesTheFieldsAndTheNotes) {
    ImportedItem multiLineTitle;
    multiLineTitle.title = " Two\nlines ";
    multiLineTitle.password = "pw";
    ImportedItem hostTitle;
    // The title is to be the host alone: port and path are dropped there but stay in the site
    // line.
    hostTitle.url = "https://accounts.example:8443/login";
    hostTitle.username = "ivan";
    ImportedItem bareHost;
    bareHost.url = "example.org";
    ImportedItem userTitle;
    userTitle.username = "ivan";
    userTitle.password = "pw";
    ImportedItem blanks;
    blanks.title = "Blanks";
    blanks.username = "  ";
    // Three edge cases: a blank value gives no line even with a name, an empty name leaves the
    // value alone without a colon, and the spaces around " Spaced " are trimmed.
    blanks.fields = {{"Empty", " "}, {"", "nameless"}, {" Spaced ", "v"}};
    struct Case {
        const char* name;
        ImportedItem item;
        QString text;
    };
    const Case cases[] = {
        {"every part", bank(),
         "Bank\nлогин: ivan\nпароль: hunter2\nсайт: https://bank.example\n"
         "totp: otpauth://totp/Bank:ivan?secret=JBFHX9CSUMMI2IFV\nPIN: 1234\nBranch: Mitte\n"
         "first\n\nsecond"},
        {"a title of two lines is one", multiLineTitle, "Two lines\nпароль: pw"},
        {"no title: the site's host", hostTitle,
         "accounts.example\nлогин: ivan\nсайт: https://accounts.example:8443/login"},
        {"no title: a host without a scheme", bareHost, "example.org\nсайт: example.org"},
        {"no title nor site: the username", userTitle, "ivan\nлогин: ivan\nпароль: pw"},
        {"blank parts give no line", blanks, "Blanks\nnameless\nSpaced: v"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(importedItemText(c.item), c.text) << c.name;
    }
}

// The entry is the one the composer makes of the typed text: same fields, same title, so the
// bubble shows, masks and copies its lines like any typed entry's.
TEST(ImportedEntriesTest, AnItemBecomesTheEntryItsTypedTextMakes) {
    ImportedItem note;
    note.title = "Wi-Fi";
    note.notes = "SSID home\nkey 42";
    note.notesOnly = true;
    ImportedItem prefixed;
    prefixed.title = "Name: Mail";
    prefixed.password = "x";
    const ImportedEntries imported = convert({bank(), note, prefixed});
    ASSERT_EQ(imported.entries.size(), 3);
    // The item marked notesOnly goes to "notes" and the others to "main"; the order matches the
    // items below.
    const QString spaces[] = {"main", "notes", "main"};
    const ImportedItem items[] = {bank(), note, prefixed};
    for (qsizetype i = 0; i < 3; ++i) {
        const VaultEntry& entry = imported.entries[i];
        // The expected entry borrows the id of the imported one, because ids are made anew on
        // import. With id, time and space equal, the two entries can be compared as a whole.
        const std::optional<VaultEntry> typed = _entryFromMessageText(
            importedItemText(items[i]), importTime,
            MessageTextOptions{.attachments = {},
                               .existing = VaultEntry{.id = entry.id, .space = spaces[i]},
                               .space = spaces[i]});
        ASSERT_TRUE(typed);
        EXPECT_EQ(entry, *typed) << i;
    }
    EXPECT_EQ(_entryMessageLines(imported.entries[1]),
              (QStringList{"Wi-Fi", "SSID home", "key 42"}));
    // The title prefix is read as the composer reads it, and the bubble shows what it shows.
    EXPECT_EQ(_entryMessageLines(imported.entries[2]),
              (QStringList{"Mail", "Name: Mail", "пароль: x"}));
    EXPECT_EQ(imported.entries[0].title, "Bank");
    // Index 2 is the third line of the item's text, so the title line is counted as well, and the
    // label is part of the value.
    EXPECT_EQ(imported.entries[0].customFields[2].value, "пароль: hunter2");
    EXPECT_EQ(imported.entries[2].title, "Mail");
    EXPECT_EQ(imported.entries[0].updatedAt, importTime);
    // Entries made in one import at the same time still need different ids.
    EXPECT_NE(imported.entries[0].id, imported.entries[1].id);
    EXPECT_EQ(imported.summary.entries, 3);
    EXPECT_EQ(imported.summary.notes, 1);
    EXPECT_TRUE(imported.summary.skipped.isEmpty());
}

TEST(ImportedEntriesTest, FilesWithinTheLimitAreAttachedLargerOnesListed) {
    ImportedItem item = bank();
    // With the limit of 10 set below, these are a file of 5 bytes, one with a blank name, which is
    // attached as "file", and one of 11 bytes, a single byte too large.
    item.attachments = {{"small.txt", "hello"}, {" ", "x"}, {"big.bin", QByteArray(11, 'b')}};
    ImportedItem onlyFiles;
    onlyFiles.attachments = {{"scan.pdf", "%PDF"}};
    EntryConversionOptions options;
    options.time = importTime;
    options.maxAttachmentBytes = 10;
    QList<QByteArray> encoded;
    // Records the bytes it is given and puts a prefix before the Base64, so the test can tell
    // which files reached the encoder and that its output is stored unchanged.
    options.encodeAttachment = [&encoded](QByteArray bytes) {
        encoded.append(bytes);
        return QByteArray("enc:") + bytes.toBase64();
    };
    const ImportedEntries imported = toVaultEntries(resultOf({item, onlyFiles}), options);
    ASSERT_EQ(imported.entries.size(), 2);
    const QList<VaultAttachment>& files = imported.entries[0].attachments;
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].name, "small.txt");
    // The size is that of the raw bytes, 5 for "hello", not the 8 characters of its Base64 form.
    EXPECT_EQ(files[0].size, 5);
    EXPECT_EQ(files[0].base64Data, "enc:aGVsbG8=");
    EXPECT_EQ(files[0].createdAt, importTime);
    EXPECT_EQ(files[1].name, "file");
    EXPECT_NE(files[0].id, files[1].id);
    // The large file is missing here: it is turned away before encoding, so no work is spent on
    // it. The order is that of the items and their files.
    EXPECT_EQ(encoded, (QList<QByteArray>{"hello", "x", "%PDF"}));
    // A file without any text takes its name as the title, as a dropped file does.
    EXPECT_EQ(imported.entries[1].title, "scan.pdf");
    // Two files from the first item and one from the second; the oversized file is listed apart,
    // with its entry's title, its name and its size.
    EXPECT_EQ(imported.summary.attachments, 3);
    EXPECT_EQ(imported.summary.oversizedAttachments,
              (QList<OversizedAttachment>{{"Bank", "big.bin", 11}}));

    // Without an encoder, plain Base64; at the app's limit exactly, still attached.
    ImportedItem atLimit;
    atLimit.title = "Limit";
    atLimit.attachments = {{"ten", QByteArray(10, 'a')}};
    // Exactly 10 bytes against a limit of 10, so a limit check that refused equality would fail
    // here.
    const ImportedEntries plain = convert({atLimit}, {}, 10);
    ASSERT_EQ(plain.entries.size(), 1);
    EXPECT_EQ(plain.entries[0].attachments.value(0).base64Data, QByteArray(10, 'a').toBase64());
    EXPECT_TRUE(plain.summary.oversizedAttachments.isEmpty());
}

TEST(ImportedEntriesTest, ExactCopiesAreSkippedNearCopiesKept) {
    ImportedItem otherPassword = bank();
    otherPassword.password = "hunter3";
    ImportedItem otherFolder = bank();
    otherFolder.folder = "Elsewhere";  // no line of the entry: the same entry
    ImportedItem asNote = bank();
    asNote.notesOnly = true;  // another space: another entry
    ImportedItem withFile = bank();
    withFile.attachments = {{"a.txt", "a"}};
    ImportedItem withOtherFile = bank();
    // Same file name and same size of one byte; the content is the sole difference, so a
    // comparison by name and size would wrongly drop this entry.
    withOtherFile.attachments = {{"a.txt", "b"}};
    ImportedItem empty;
    empty.title = "  ";
    // Of the eight items five stay: the first bank, the other password, the note and the two with
    // files. The second bank and the one in another folder are duplicates, and the blank one is
    // empty.
    ImportResult result = resultOf(
        {bank(), bank(), otherPassword, otherFolder, asNote, withFile, withOtherFile, empty});
    // A skip the reader has already reported must be carried into the summary, ahead of those the
    // conversion adds.
    result.skipped = {SkippedItem{.title = "From the reader", .reason = "r", .code = "DELETED"}};
    EntryConversionOptions options;
    options.time = importTime;
    const ImportedEntries imported = toVaultEntries(result, options);
    EXPECT_EQ(imported.entries.size(), 5);
    QStringList codes;
    for (const SkippedItem& skipped : imported.summary.skipped) {
        codes.append(skipped.code);
    }
    // The conversion's skips follow in item order, so the positions show which item each code
    // belongs to.
    EXPECT_EQ(codes, (QStringList{"DELETED", "DUPLICATE", "DUPLICATE", "EMPTY"}));
    EXPECT_EQ(imported.summary.skipped[1].title, "Bank");
    EXPECT_EQ(imported.summary.entries, 5);
}

TEST(ImportedEntriesTest, AnEntryAlreadyInTheVaultIsNotImportedAgain) {
    // A first import supplies one of the two vault entries tested below, with a generated id and
    // the import's time.
    const ImportedEntries first = convert({bank()});
    ASSERT_EQ(first.entries.size(), 1);
    // The same text typed by hand, under another id and time.
    const std::optional<VaultEntry> typed = _entryFromMessageText(
        importedItemText(bank()), Timestamp::parse(std::string_view("2024-01-01T10:00:00.000")),
        MessageTextOptions{.attachments = {}, .existing = std::nullopt, .space = "main"});
    ASSERT_TRUE(typed);
    // Neither id nor time may count in the comparison: both existing entries hold the same lines
    // in the same space and must be recognised.
    for (const VaultEntry& existing : {first.entries[0], *typed}) {
        const ImportedEntries again = convert({bank()}, {existing});
        EXPECT_TRUE(again.entries.isEmpty());
        ASSERT_EQ(again.summary.skipped.size(), 1);
        EXPECT_EQ(again.summary.skipped[0].code, "ALREADY_IN_VAULT");
    }
    // Two copies of a vault's entry: the first is in the vault, the second a copy of the first.
    QStringList codes;
    for (const SkippedItem& item : convert({bank(), bank()}, {*typed}).summary.skipped) {
        codes.append(item.code);
    }
    EXPECT_EQ(codes, (QStringList{"ALREADY_IN_VAULT", "DUPLICATE"}));
    // Entries alike but for the bytes of a file of one name and size: each is found, whichever
    // came first, in the vault and in the file (the second import of two SSH keys of a size made
    // one of them again).
    ImportedItem withFile = bank();
    withFile.attachments = {{"key", "a"}};
    ImportedItem withOtherFile = bank();
    withOtherFile.attachments = {{"key", "b"}};
    const ImportedEntries both = convert({withFile, withOtherFile});
    ASSERT_EQ(both.entries.size(), 2);
    // Both orders are tried, so a match must not depend on which of the two look-alikes is met
    // first.
    for (const QList<ImportedItem>& items : {QList<ImportedItem>{withFile, withOtherFile},
                                             QList<ImportedItem>{withOtherFile, withFile}}) {
        EXPECT_TRUE(convert(items, both.entries).entries.isEmpty());
        // The vault now holds just the entry whose file is "a". The item with "b" must come
        // through and the other be reported as already there, in either order.
        const ImportedEntries one = convert(items, {both.entries[0]});
        ASSERT_EQ(one.entries.size(), 1);
        EXPECT_EQ(one.entries[0].attachments.value(0).base64Data, QByteArray("b").toBase64());
        ASSERT_EQ(one.summary.skipped.size(), 1);
        EXPECT_EQ(one.summary.skipped[0].code, "ALREADY_IN_VAULT");
    }
    // The same lines in another space are another entry.
    VaultEntry inNotes = *typed;
    // The copy differs from the typed entry in its space alone, and that is enough for the item to
    // be imported.
    inNotes.space = "notes";
    EXPECT_EQ(convert({bank()}, {inNotes}).entries.size(), 1);
}

}  // namespace
}  // namespace nimbral::import
