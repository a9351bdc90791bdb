#include "app/workspace/EntrySearchIndex.h"

#include "app/workspace/EntryMessageText.h"

#include <algorithm>

namespace nimbral {

namespace {

// Joins the texts of an entry. A query holding this character is compared field by field.
constexpr QChar separator(0x1F);

}  // namespace

void EntrySearchIndex::update(const QList<VaultEntry>& entries) {
    if (_built && entries.isSharedWith(_entries) && entries.size() == _entries.size()) {
        return;
    }
    _entries = entries;
    // Read through a const reference only: a non-const access would detach the kept list from the
    // vault's and defeat the identity check above.
    const QList<VaultEntry>& list = _entries;
    const quint64 update = ++_updates;
    for (QList<Item>& items : _bySpace) {
        items.clear();
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        const VaultEntry& entry = list[i];
        auto lowered = _lowered.find(entry.id);
        if (lowered == _lowered.end()) {
            lowered = _lowered.insert(entry.id, Lowered{entry, searchableText(entry), update});
        } else {
            if (!(lowered->source == entry)) {
                lowered->source = entry;
                lowered->haystack = searchableText(entry);
            }
            lowered->seen = update;
        }
        _bySpace[entry.space].append(Item{i, lowered->haystack});
    }
    if (_lowered.size() > list.size()) {
        _lowered.removeIf([update](const auto& lowered) { return lowered.value().seen != update; });
    }
    for (QList<Item>& items : _bySpace) {
        std::stable_sort(items.begin(), items.end(), [&list](const Item& a, const Item& b) {
            return list[a.index].updatedAt.isAfter(list[b.index].updatedAt);
        });
    }
    _built = true;
}

QList<VaultEntry> EntrySearchIndex::matching(const QString& space, const QString& query) const {
    QList<VaultEntry> result;
    const auto found = _bySpace.constFind(space);
    if (found == _bySpace.constEnd()) {
        return result;
    }
    const QList<Item>& items = *found;
    const QString needle = normalisedQuery(query);
    if (needle.isEmpty()) {
        result.reserve(items.size());
        for (const Item& item : items) {
            result.append(_entries[item.index]);
        }
        return result;
    }
    const bool fieldByField = needle.contains(separator);
    for (const Item& item : items) {
        const bool matches = fieldByField ? matchesFieldByField(_entries[item.index], needle)
                                          : item.haystack.contains(needle);
        if (matches) {
            result.append(_entries[item.index]);
        }
    }
    return result;
}

QString EntrySearchIndex::normalisedQuery(const QString& query) {
    return _trimMessageText(query).toLower();
}

QString EntrySearchIndex::searchableText(const VaultEntry& entry) {
    // Sized once and lower-cased in place: at vault open this runs for every entry.
    qsizetype size = entry.title.size() + entry.website.size() + entry.username.size() +
                     entry.password.size() + entry.notes.size() + 5;
    for (const VaultCustomField& field : entry.customFields) {
        size += field.label.size() + field.value.size() + 2;
    }
    for (const VaultAttachment& attachment : entry.attachments) {
        size += attachment.name.size() + 1;
    }
    QString text;
    text.reserve(size);
    const auto add = [&text](const QString& part) {
        text += part;
        text += separator;
    };
    add(entry.title);
    add(entry.website);
    add(entry.username);
    add(entry.password);
    add(entry.notes);
    for (const VaultCustomField& field : entry.customFields) {
        add(field.label);
        add(field.value);
    }
    for (const VaultAttachment& attachment : entry.attachments) {
        add(attachment.name);
    }
    return std::move(text).toLower();
}

bool EntrySearchIndex::matchesFieldByField(const VaultEntry& entry, const QString& needle) {
    const auto has = [&needle](const QString& text) { return text.toLower().contains(needle); };
    if (has(entry.title) || has(entry.website) || has(entry.username) || has(entry.password) ||
        has(entry.notes)) {
        return true;
    }
    for (const VaultCustomField& field : entry.customFields) {
        if (has(field.label) || has(field.value)) {
            return true;
        }
    }
    for (const VaultAttachment& attachment : entry.attachments) {
        if (has(attachment.name)) {
            return true;
        }
    }
    return false;
}

}  // namespace nimbral
