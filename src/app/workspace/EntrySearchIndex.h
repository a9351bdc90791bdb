// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/models/VaultEntry.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

namespace nimbral {

// A vault's entries prepared for search, so that a keystroke costs one pass of substring tests
// over the active space: per space, the entries newest first, each with its searchable texts
// lower-cased once. Built for one entries list; since lists are values, the index keeps that list
// and is rebuilt only when handed a different one.
//
// Lower-casing every text is the expensive part (most of a second for 100,000 entries), so it is
// kept apart: update() only orders the entries and reuses the texts of entries whose searchable
// texts did not change; the others are pending, and takeTextJob() hands them out to be lowered
// on another thread (lowerTexts) and given back with adoptTexts(). A search that meets a pending
// entry before then lowers its texts itself: the results never depend on the job.
//
// Texts are kept by position, beside the list, rather than per entry id: update() runs on the UI
// thread whenever a vault arrives, and a node per entry (with a copy of the entry to compare the
// next list with) cost 140 ms of allocation at 100,000 entries. The previous list is what the next
// one is compared with.
class EntrySearchIndex {
public:
    // Makes the index describe these entries; free when it already does.
    void update(const QList<VaultEntry>& entries);
    // Replaces the entry at position of entries, or appends entry when position is not in the
    // list, and makes the index describe the result. When entries is the list the index
    // describes, only that entry is looked at, where update compares every entry; and the index
    // lets go of its own copy first, so that the list is changed in place when the caller's copy
    // is the only other one (at 100,000 entries, copying the list and releasing the old one cost
    // more than the rest of an edit). Otherwise the changed list is read as update reads it.
    void changeOne(QList<VaultEntry>& entries, qsizetype position, VaultEntry entry);
    // The same for removing the entry at position.
    void removeOne(QList<VaultEntry>& entries, qsizetype position);

    // The entries of the space (exact match) whose title, website, username, password, notes,
    // custom field label or value, or attachment name contains the query, trimmed and
    // lower-cased; all of the space for an empty query. Newest updatedAt first; equal times keep
    // their stored order.
    QList<VaultEntry> matching(const QString& space, const QString& query);
    // The same as positions in entries(), which is what a keystroke hands to the list: no entry
    // is copied.
    QList<qsizetype> matchingRows(const QString& space, const QString& query);
    // The entries the index describes: the list last given to update.
    const QList<VaultEntry>& entries() const { return _entries; }

    // The query as it is compared: trimmed of white space, lower-cased without a locale.
    static QString normalisedQuery(const QString& query);

    // Entries whose texts are still to be lowered, taken out of the index's hands.
    struct TextJob {
        quint64 update = 0;
        QList<VaultEntry> entries;
        // Where each text goes, while the index has not been updated since: positions in the
        // list the job was taken from.
        std::vector<qsizetype> positions;
    };
    TextJob takeTextJob();
    // One lower-cased text per entry, in order; pure, for any thread.
    static QList<QString> lowerTexts(const QList<VaultEntry>& entries);
    // Takes a job's results; texts of entries that changed in the meantime are left out.
    void adoptTexts(const TextJob& job, const QList<QString>& texts);
    // How many entries of the current list still wait for their texts.
    qsizetype pendingTexts() const { return _pending; }

private:
    struct Item {
        // The entry's position in entries(), which is also where its lowered texts are.
        qsizetype index;
        // The entry's updatedAt, kept here so that sorting reads no entry.
        qint64 time;
    };
    // The last search of a space, which the next keystroke narrows when it only adds to the
    // query.
    struct LastSearch {
        quint64 update = 0;
        QString space;
        QString needle;
        QList<qsizetype> items;  // positions in the space's items that matched
    };

    // Per space, the items' lowered texts one after another (each ends with the separator), so
    // that a keystroke scans one buffer front to back instead of reaching every entry's text on
    // its own: at 100,000 entries that reaching, not the comparing, is what costs.
    struct SpaceText {
        quint64 update = 0;
        QString text;
        QList<qsizetype> starts;  // where each item's text starts, and the end
    };

    const SpaceText& spaceText(const QString& space, const QList<Item>& items);
    static QString searchableText(const VaultEntry& entry);
    static bool sameSearchableTexts(const VaultEntry& a, const VaultEntry& b);
    static bool matchesFieldByField(const VaultEntry& entry, const QString& needle);
    const QString& haystack(qsizetype index);
    void reuseTexts(const QList<VaultEntry>& previous, std::vector<QString>& previousTexts);
    // Keeps a space's items in the order update sorts them to: newest first, then by position;
    // a space's text that is current follows (the item's lowered text taken out or put in).
    void removeItem(const QString& space, qsizetype index);
    void insertItem(const QString& space, Item item);
    // The space's text if it is current and describes that many items, else none.
    SpaceText* currentSpaceText(const QString& space, qsizetype items);
    // Ends a change of one entry: the texts it kept current stay so, the last search is dropped.
    void finishChange();

    QList<VaultEntry> _entries;
    bool _built = false;
    QHash<QString, QList<Item>> _bySpace;
    // The lower-cased texts of each entry of _entries, by position; null while pending.
    std::vector<QString> _texts;
    quint64 _updates = 0;
    qsizetype _pending = 0;
    LastSearch _last;
    QHash<QString, SpaceText> _spaceTexts;
};

}  // namespace nimbral
