#pragma once

#include "core/models/VaultEntry.h"

#include <QHash>
#include <QList>
#include <QString>

namespace nimbral {

// A vault's entries prepared for search, so that a keystroke costs one pass of substring tests
// over the active space: per space, the entries newest first, each with its searchable texts
// lower-cased once. Built for one entries list; since lists are values, the index keeps that list
// and is rebuilt only when handed a different one.
class EntrySearchIndex {
public:
    // Makes the index describe these entries; free when it already does.
    void update(const QList<VaultEntry>& entries);

    // The entries of the space (exact match) whose title, website, username, password, notes,
    // custom field label or value, or attachment name contains the query, trimmed and
    // lower-cased; all of the space for an empty query. Newest updatedAt first; equal times keep
    // their stored order.
    QList<VaultEntry> matching(const QString& space, const QString& query) const;

    // The query as it is compared: trimmed of white space, lower-cased without a locale.
    static QString normalisedQuery(const QString& query);

private:
    struct Item {
        qsizetype index;
        // The searchable texts, lower-cased, joined by a separator that no query crosses.
        QString haystack;
    };

    static QString searchableText(const VaultEntry& entry);
    static bool matchesFieldByField(const VaultEntry& entry, const QString& needle);

    QList<VaultEntry> _entries;
    bool _built = false;
    QHash<QString, QList<Item>> _bySpace;
    // The lower-cased texts by entry id, with the entry they were made from: a new vault after an
    // edit differs in one entry, and lower-casing every text again would cost far more than the
    // comparison that finds the unchanged ones.
    struct Lowered {
        VaultEntry source;
        QString haystack;
        // The update that last met this entry; entries not met are gone from the vault.
        quint64 seen = 0;
    };
    QHash<QString, Lowered> _lowered;
    quint64 _updates = 0;
};

}  // namespace nimbral
