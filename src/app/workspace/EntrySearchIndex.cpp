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
    _bySpace.clear();
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        _bySpace[_entries[i].space].append(Item{i, searchableText(_entries[i])});
    }
    for (QList<Item>& items : _bySpace) {
        std::stable_sort(items.begin(), items.end(), [this](const Item& a, const Item& b) {
            return _entries[a.index].updatedAt.isAfter(_entries[b.index].updatedAt);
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
    QString text;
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
    return text.toLower();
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
