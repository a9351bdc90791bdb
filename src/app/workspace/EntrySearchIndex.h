#pragma once

#include "core/models/VaultEntry.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <unordered_map>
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
class EntrySearchIndex {
    struct Lowered;

public:
    // Makes the index describe these entries; free when it already does.
    void update(const QList<VaultEntry>& entries);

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
        // Where each text goes, while the index has not been updated since.
        std::vector<Lowered*> targets;
    };
    TextJob takeTextJob();
    // One lower-cased text per entry, in order; pure, for any thread.
    static QList<QString> lowerTexts(const QList<VaultEntry>& entries);
    // Takes a job's results; texts of entries that changed in the meantime are left out.
    void adoptTexts(const TextJob& job, const QList<QString>& texts);
    // How many entries of the current list still wait for their texts.
    qsizetype pendingTexts() const { return _pending; }

private:
    // The lower-cased texts of one entry id, with the entry they were made from: a new vault
    // after an edit differs in one entry, and lowering every text again would cost far more than
    // the comparison that finds the unchanged ones.
    struct Lowered {
        VaultEntry source;
        QString haystack;  // null while pending
        // The update that last met this entry; entries not met are gone from the vault.
        quint64 seen = 0;
    };
    struct Item {
        qsizetype index;
        // The entry's updatedAt, kept here so that sorting reads no entry.
        qint64 time;
        // Owned by _lowered, whose nodes stay where they are while the entry is in the list.
        Lowered* lowered;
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
    const QString& haystack(const Item& item);

    QList<VaultEntry> _entries;
    bool _built = false;
    QHash<QString, QList<Item>> _bySpace;
    std::unordered_map<QString, Lowered> _lowered;
    // Texts of entries whose id an earlier entry of the same list has already (the vault reader
    // does not forbid it); made anew by each update.
    std::deque<Lowered> _sameIds;
    quint64 _updates = 0;
    qsizetype _pending = 0;
    LastSearch _last;
    QHash<QString, SpaceText> _spaceTexts;
};

}  // namespace nimbral
