// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/workspace/EntrySearchIndex.h"

#include <algorithm>
#include <functional>

namespace nimbral::test {
namespace {

TEST(EntrySearchIndexTest, ChangedRemovedAndNewEntriesAreSeenByTheNextSearch) {
    const Timestamp t = localTime("2025-03-05T10:00:00");
    QList<VaultEntry> entries = {messageEntry("a", "main", "Почта", t, {"логин ivan"}),
                                 messageEntry("b", "main", "Банк", t, {"pin 1234"})};
    EntrySearchIndex index;
    index.update(entries);
    EXPECT_EQ(idsOf(index.matching("main", "IVAN")), QStringList({"a"}));

    // The same id with other text: the old text is gone, the new one found.
    entries[0] = messageEntry("a", "main", "Почта", t, {"логин petr"});
    index.update(entries);
    EXPECT_TRUE(index.matching("main", "ivan").isEmpty());
    EXPECT_EQ(idsOf(index.matching("main", "petr")), QStringList({"a"}));

    // Moved to another space, removed, added again.
    entries[1].space = "notes";
    index.update(entries);
    EXPECT_TRUE(index.matching("main", "1234").isEmpty());
    EXPECT_EQ(idsOf(index.matching("notes", "1234")), QStringList({"b"}));
    entries.removeAt(1);
    index.update(entries);
    EXPECT_TRUE(index.matching("notes", "").isEmpty());
    entries.append(messageEntry("b", "main", "Банк", t, {"pin 9999"}));
    index.update(entries);
    EXPECT_EQ(idsOf(index.matching("main", "9999")), QStringList({"b"}));
    EXPECT_TRUE(index.matching("main", "1234").isEmpty());
}

// What a search must find, the slow and obvious way: every text lower-cased and searched again.
QStringList bruteForce(const QList<VaultEntry>& entries, const QString& space,
                       const QString& query) {
    const QString needle = EntrySearchIndex::normalisedQuery(query);
    QList<VaultEntry> found;
    for (const VaultEntry& entry : entries) {
        QStringList texts = {entry.title, entry.website, entry.username, entry.password,
                             entry.notes};
        for (const VaultCustomField& field : entry.customFields) {
            texts << field.label << field.value;
        }
        for (const VaultAttachment& attachment : entry.attachments) {
            texts << attachment.name;
        }
        const bool matches = std::any_of(texts.cbegin(), texts.cend(), [&](const QString& t) {
            return t.toLower().contains(needle);
        });
        if (entry.space == space && matches) {
            found.append(entry);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const VaultEntry& a, const VaultEntry& b) {
        return a.updatedAt.isAfter(b.updatedAt);
    });
    return idsOf(found);
}

QList<VaultEntry> someEntries(int count) {
    QList<VaultEntry> entries;
    for (int i = 0; i < count; ++i) {
        // Ids repeat from 290 on: the reader allows it, and each entry is searched by its own
        // texts.
        VaultEntry entry = messageEntry(
            QString::number(i % 290), i % 3 == 0 ? "notes" : "main",
            QStringLiteral("Запись %1").arg(i % 17),
            Timestamp::fromMicrosecondsSinceEpoch(
                localTime("2025-03-05T10:00:00").microsecondsSinceEpoch() +
                    qint64(i % 11) * 60'000'000,
                false),
            {QStringLiteral("логин User%1").arg(i % 23), QStringLiteral("pin %1").arg(i % 7)});
        if (i % 5 == 0) {
            entry.attachments = {{.id = "a", .name = QStringLiteral("Скан %1.PDF").arg(i % 4)}};
        }
        entries.append(entry);
    }
    return entries;
}

// Typing and deleting, in every order the field allows, finds what a fresh search finds, whether
// the texts were lowered by a job on another thread, by the search itself, or half and half.
TEST(EntrySearchIndexTest, EveryKeystrokeFindsWhatAFullSearchFinds) {
    const QList<VaultEntry> entries = someEntries(300);
    const QStringList keystrokes = {"u",        "us",        "use",          "user", "user1",
                                    "user12",   "user1",     "user",         "r1",   "",
                                    "скан",     "скан 2",    " СКАН 2.pdf ", "скан", "pin 3",
                                    "запись 1", "запись 16", "запись",       "zzz",  "z"};
    enum class Texts { loweredBySearch, loweredByJob, halfAndHalf };
    for (const Texts texts : {Texts::loweredBySearch, Texts::loweredByJob, Texts::halfAndHalf}) {
        EntrySearchIndex index;
        index.update(entries);
        EXPECT_EQ(index.pendingTexts(), entries.size());
        if (texts != Texts::loweredBySearch) {
            EntrySearchIndex::TextJob job = index.takeTextJob();
            if (texts == Texts::halfAndHalf) {
                job.entries.resize(job.entries.size() / 2);
            }
            index.adoptTexts(job, EntrySearchIndex::lowerTexts(job.entries));
            EXPECT_EQ(index.pendingTexts(), entries.size() - job.entries.size());
        }
        for (const QString& space : {QStringLiteral("main"), QStringLiteral("notes")}) {
            for (const QString& query : keystrokes) {
                EXPECT_EQ(idsOf(index.matching(space, query)), bruteForce(entries, space, query))
                    << static_cast<int>(texts) << " " << space.toStdString() << " "
                    << query.toStdString();
            }
        }
        EXPECT_EQ(index.pendingTexts(), 0);
    }
}

// Texts lowered for an entry that changed before they came back are dropped, and a search after
// a change narrows nothing it found before it.
TEST(EntrySearchIndexTest, ChangesBetweenAJobAndItsTextsAndBetweenKeystrokesAreSeen) {
    QList<VaultEntry> entries = someEntries(40);
    EntrySearchIndex index;
    index.update(entries);
    const EntrySearchIndex::TextJob job = index.takeTextJob();
    entries[4].title = "Переименована";
    entries[5].attachments = {{.id = "b", .name = "Новый файл"}};
    index.update(entries);
    index.adoptTexts(job, EntrySearchIndex::lowerTexts(job.entries));
    EXPECT_EQ(index.pendingTexts(), 2);
    for (const char* query : {"переим", "новый", "запись 4", "запись 5"}) {
        EXPECT_EQ(idsOf(index.matching("main", query)), bruteForce(entries, "main", query))
            << query;
    }

    EXPECT_EQ(idsOf(index.matching("main", "запись")), bruteForce(entries, "main", "запись"));
    entries[7].title = "Запись 1 новая";
    entries[8].title = "Без имени";
    index.update(entries);
    EXPECT_EQ(idsOf(index.matching("main", "запись 1")), bruteForce(entries, "main", "запись 1"));
    EXPECT_EQ(idsOf(index.matching("main", "без")), bruteForce(entries, "main", "без"));
}

// Told which one entry changed, the index finds what a search of the whole list finds, keeps the
// lowered texts of the entries whose texts stayed, and reads any other list in full, as it does a
// change made to a list other than the one it describes.
TEST(EntrySearchIndexTest, OneChangedEntryIsSeenAsAFullUpdateSeesIt) {
    const QList<VaultEntry> base = someEntries(60);
    const auto at = [](qint64 minutes) {
        return Timestamp::fromMicrosecondsSinceEpoch(
            localTime("2025-03-05T10:00:00").microsecondsSinceEpoch() + minutes * 60'000'000,
            false);
    };
    struct Change {
        const char* name;
        qsizetype position;
        VaultEntry entry;
        qsizetype pendingAfter;
    };
    const Change changes[] = {
        {"new text, newest", 10,
         edited(base[10],
                [&](VaultEntry& e) {
                    e.title = "Новое имя";
                    e.updatedAt = at(60);
                }),
         1},
        {"same texts, oldest", 11, edited(base[11], [&](VaultEntry& e) { e.updatedAt = at(-60); }),
         0},
        {"same time as others, between them", 12,
         edited(base[12], [&](VaultEntry& e) { e.updatedAt = base[1].updatedAt; }), 0},
        {"to another space", 13, edited(base[13], [](VaultEntry& e) { e.space = "notes"; }), 0},
        {"to a space of its own", 14, edited(base[14], [](VaultEntry& e) { e.space = "chats"; }),
         0},
        {"appended", 60, messageEntry("new", "main", "Новая", at(5), {"pin 777"}), 1},
        {"appended to a new space", 60, messageEntry("new", "chats", "Чат", at(5), {}), 1},
    };
    const QStringList queries = {"", "запись", "новая", "новое имя", "pin 7", "чат", "user1"};
    // Searching before the change builds the spaces' texts, which the change then splices.
    const auto searchEverySpace = [&](EntrySearchIndex& index) {
        for (const char* space : {"main", "notes", "chats"}) {
            for (const QString& query : queries) {
                index.matching(space, query);
            }
        }
    };
    for (const Change& change : changes) {
        for (const bool searchedBefore : {false, true}) {
            SCOPED_TRACE(change.name);
            SCOPED_TRACE(searchedBefore ? "searched before" : "not searched before");
            EntrySearchIndex index;
            index.update(base);
            const EntrySearchIndex::TextJob job = index.takeTextJob();
            index.adoptTexts(job, EntrySearchIndex::lowerTexts(job.entries));
            if (searchedBefore) {
                searchEverySpace(index);
            }
            QList<VaultEntry> entries = base;
            QList<VaultEntry> expected = base;
            if (change.position < expected.size()) {
                expected[change.position] = change.entry;
            } else {
                expected.append(change.entry);
            }
            index.changeOne(entries, change.position, change.entry);
            // base still holds the list: the change is made to a copy, never to what others hold.
            EXPECT_EQ(base, someEntries(60));
            EXPECT_EQ(entries, expected);
            if (!searchedBefore) {
                EXPECT_EQ(index.pendingTexts(), change.pendingAfter);
            }
            EXPECT_TRUE(index.entries().isSharedWith(entries));
            for (const char* space : {"main", "notes", "chats"}) {
                for (const QString& query : queries) {
                    EXPECT_EQ(idsOf(index.matching(space, query)),
                              bruteForce(entries, space, query))
                        << space << " " << query.toStdString();
                }
            }
        }
    }

    // Held by the caller and the index alone, the list is changed where it is.
    {
        EntrySearchIndex index;
        QList<VaultEntry> entries = someEntries(60);
        index.update(entries);
        const VaultEntry* before = entries.constData();
        index.changeOne(entries, 5, edited(base[5], [](VaultEntry& e) { e.title = "На месте"; }));
        EXPECT_EQ(entries.constData(), before);
        EXPECT_EQ(idsOf(index.matching("main", "на месте")), QStringList({"5"}));
    }

    // Removed where it stands, from each space and from a list the index does not describe.
    for (const qsizetype position : {0, 3, 4, 59}) {
        for (const bool searchedBefore : {false, true}) {
            SCOPED_TRACE(position);
            SCOPED_TRACE(searchedBefore ? "searched before" : "not searched before");
            EntrySearchIndex index;
            QList<VaultEntry> entries = base;
            index.update(entries);
            if (position == 4) {
                const EntrySearchIndex::TextJob job = index.takeTextJob();
                index.adoptTexts(job, EntrySearchIndex::lowerTexts(job.entries));
            }
            if (searchedBefore) {
                searchEverySpace(index);
            }
            QList<VaultEntry> expected = base;
            expected.removeAt(position);
            index.removeOne(entries, position);
            EXPECT_EQ(entries, expected);
            if (!searchedBefore) {
                EXPECT_EQ(index.pendingTexts(), position == 4 ? 0 : expected.size());
            }
            for (const char* space : {"main", "notes"}) {
                for (const QString& query : queries) {
                    EXPECT_EQ(idsOf(index.matching(space, query)),
                              bruteForce(entries, space, query))
                        << space << " " << query.toStdString();
                }
            }
        }
    }
    {
        EntrySearchIndex index;
        index.update(base);
        QList<VaultEntry> other = someEntries(30);
        index.removeOne(other, 2);
        EXPECT_EQ(idsOf(index.matching("main", "")), bruteForce(other, "main", ""));
    }

    // A change made to a list the index does not describe.
    EntrySearchIndex index;
    index.update(base);
    QList<VaultEntry> other = someEntries(60);
    other[1].title = "Другая";
    VaultEntry renamed = other[2];
    renamed.title = "Изменена";
    index.changeOne(other, 2, renamed);
    for (const char* query : {"другая", "изменена"}) {
        EXPECT_EQ(idsOf(index.matching("main", query)), bruteForce(other, "main", query)) << query;
    }
}

}  // namespace
}  // namespace nimbral::test
