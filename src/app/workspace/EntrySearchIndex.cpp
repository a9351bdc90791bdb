// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/EntrySearchIndex.h"

#include "app/workspace/EntryMessageText.h"

#include <QStringMatcher>

#include <algorithm>
#include <utility>

namespace nimbral {

namespace {

// Joins the texts of an entry. A query holding this character is compared field by field.
constexpr QChar separator(0x1F);

}  // namespace

void EntrySearchIndex::update(const QList<VaultEntry>& entries) {
    if (_built && entries.isSharedWith(_entries) && entries.size() == _entries.size()) {
        return;
    }
    // The previous list and its texts stay until the new texts have taken what they can.
    const QList<VaultEntry> previous = std::exchange(_entries, entries);
    std::vector<QString> previousTexts = std::exchange(_texts, {});
    _last = LastSearch();
    ++_updates;
    // Read through a const reference only: a non-const access would detach the kept list from the
    // vault's and defeat the identity check above.
    const QList<VaultEntry>& list = _entries;
    _texts.resize(static_cast<std::size_t>(list.size()));
    reuseTexts(previous, previousTexts);
    _pending = 0;
    for (QList<Item>& items : _bySpace) {
        items.clear();
    }
    // Entries of one space tend to come together: the space's list is looked up again only when
    // the space changes.
    const QString* lastSpace = nullptr;
    QList<Item>* items = nullptr;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const VaultEntry& entry = list[i];
        if (_texts[static_cast<std::size_t>(i)].isNull()) {
            ++_pending;
        }
        if (lastSpace == nullptr || *lastSpace != entry.space) {
            lastSpace = &entry.space;
            items = &_bySpace[entry.space];
        }
        items->append(Item{i, entry.updatedAt.microsecondsSinceEpoch()});
    }
    for (QList<Item>& spaceItems : _bySpace) {
        std::stable_sort(spaceItems.begin(), spaceItems.end(),
                         [](const Item& a, const Item& b) { return a.time > b.time; });
    }
    _built = true;
}

void EntrySearchIndex::changeOne(QList<VaultEntry>& entries, qsizetype position, VaultEntry entry) {
    const bool replaced = position >= 0 && position < entries.size();
    const bool describes =
        _built && entries.isSharedWith(_entries) && entries.size() == _entries.size();
    if (!describes) {
        if (replaced) {
            entries[position] = std::move(entry);
        } else {
            entries.append(std::move(entry));
        }
        update(entries);
        return;
    }
    // Nothing of the index reads the list until it is taken back below.
    _entries = QList<VaultEntry>();
    if (replaced) {
        const VaultEntry old = std::exchange(entries[position], std::move(entry));
        removeItem(old.space, position);
        QString& text = _texts[static_cast<std::size_t>(position)];
        if (!text.isNull() && !sameSearchableTexts(old, std::as_const(entries)[position])) {
            text = QString();
            ++_pending;
        }
    } else {
        position = entries.size();
        entries.append(std::move(entry));
        _texts.emplace_back();
        ++_pending;
    }
    _entries = entries;
    // Read through a const reference (see update).
    const VaultEntry& changed = std::as_const(_entries)[position];
    insertItem(changed.space, Item{position, changed.updatedAt.microsecondsSinceEpoch()});
    finishChange();
}

void EntrySearchIndex::removeOne(QList<VaultEntry>& entries, qsizetype position) {
    if (position < 0 || position >= entries.size()) {
        return;
    }
    const bool describes =
        _built && entries.isSharedWith(_entries) && entries.size() == _entries.size();
    if (!describes) {
        entries.removeAt(position);
        update(entries);
        return;
    }
    // Nothing of the index reads the list until it is taken back below.
    _entries = QList<VaultEntry>();
    removeItem(std::as_const(entries)[position].space, position);
    entries.removeAt(position);
    // Every later entry moved up one; the order within each space stays.
    for (QList<Item>& items : _bySpace) {
        for (Item& item : items) {
            if (item.index > position) {
                --item.index;
            }
        }
    }
    const auto text = _texts.begin() + position;
    if (text->isNull()) {
        --_pending;
    }
    _texts.erase(text);
    _entries = entries;
    finishChange();
}

void EntrySearchIndex::removeItem(const QString& space, qsizetype index) {
    QList<Item>& items = _bySpace[space];
    const auto found = std::find_if(items.cbegin(), items.cend(),
                                    [index](const Item& item) { return item.index == index; });
    if (found == items.cend()) {
        return;
    }
    const qsizetype at = found - items.cbegin();
    if (SpaceText* text = currentSpaceText(space, items.size())) {
        const qsizetype from = text->starts[at];
        const qsizetype length = text->starts[at + 1] - from;
        text->text.remove(from, length);
        text->starts.removeAt(at);
        for (qsizetype i = at; i < text->starts.size(); ++i) {
            text->starts[i] -= length;
        }
    }
    items.removeAt(at);
}

void EntrySearchIndex::insertItem(const QString& space, Item item) {
    // The order update's stable sort leaves: newest first, equal times in list order.
    const auto comesBefore = [](const Item& a, const Item& b) {
        return a.time > b.time || (a.time == b.time && a.index < b.index);
    };
    QList<Item>& items = _bySpace[space];
    const qsizetype at =
        std::upper_bound(items.cbegin(), items.cend(), item, comesBefore) - items.cbegin();
    if (SpaceText* text = currentSpaceText(space, items.size())) {
        const QString& lowered = haystack(item.index);
        const qsizetype from = text->starts[at];
        text->text.insert(from, lowered);
        text->starts.insert(at, from);
        for (qsizetype i = at + 1; i < text->starts.size(); ++i) {
            text->starts[i] += lowered.size();
        }
    }
    items.insert(at, item);
}

EntrySearchIndex::SpaceText* EntrySearchIndex::currentSpaceText(const QString& space,
                                                                qsizetype items) {
    const auto found = _spaceTexts.find(space);
    if (found == _spaceTexts.end() || found->update != _updates ||
        found->starts.size() != items + 1) {
        return nullptr;
    }
    return &*found;
}

void EntrySearchIndex::finishChange() {
    // The spaces' texts that were current still are: the change was spliced into them.
    for (auto text = _spaceTexts.begin(); text != _spaceTexts.end(); ++text) {
        const auto items = _bySpace.constFind(text.key());
        if (text->update == _updates && items != _bySpace.constEnd() &&
            text->starts.size() == items->size() + 1) {
            text->update = _updates + 1;
        }
    }
    _last = LastSearch();
    ++_updates;
}

void EntrySearchIndex::reuseTexts(const QList<VaultEntry>& previous,
                                  std::vector<QString>& previousTexts) {
    if (previous.isEmpty()) {
        return;
    }
    const QList<VaultEntry>& list = _entries;
    // A new list after an edit, an addition or a removal keeps the others in their order: walk
    // both lists together, and look an id up only where they part (the lookup table is made the
    // first time that happens).
    QHash<QString, qsizetype> previousById;
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const VaultEntry& entry = list[i];
        qsizetype from = -1;
        if (cursor < previous.size() && previous[cursor].id == entry.id) {
            from = cursor;
        } else {
            if (previousById.isEmpty()) {
                previousById.reserve(previous.size());
                for (qsizetype p = previous.size() - 1; p >= 0; --p) {
                    // The first of repeated ids wins (the reader does not forbid repeats).
                    previousById.insert(previous[p].id, p);
                }
            }
            from = previousById.value(entry.id, -1);
        }
        if (from < 0) {
            continue;
        }
        cursor = from + 1;
        // Moved out, so that an entry repeating an id does not take the same text twice. Compared
        // by the texts a search reads, never by attachment bytes: an entry with a large file would
        // cost milliseconds per update otherwise.
        QString& text = previousTexts[static_cast<std::size_t>(from)];
        if (!text.isNull() && sameSearchableTexts(previous[from], entry)) {
            _texts[static_cast<std::size_t>(i)] = std::move(text);
            text = QString();
        }
    }
}

EntrySearchIndex::TextJob EntrySearchIndex::takeTextJob() {
    TextJob job{.update = _updates, .entries = {}, .positions = {}};
    job.entries.reserve(_pending);
    job.positions.reserve(static_cast<std::size_t>(_pending));
    const QList<VaultEntry>& list = _entries;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (_texts[static_cast<std::size_t>(i)].isNull()) {
            job.entries.append(list[i]);
            job.positions.push_back(i);
        }
    }
    return job;
}

QList<QString> EntrySearchIndex::lowerTexts(const QList<VaultEntry>& entries) {
    QList<QString> texts;
    texts.reserve(entries.size());
    for (const VaultEntry& entry : entries) {
        texts.append(searchableText(entry));
    }
    return texts;
}

void EntrySearchIndex::adoptTexts(const TextJob& job, const QList<QString>& texts) {
    const QList<VaultEntry>& list = _entries;
    const auto adopt = [this](qsizetype position, const QString& text) {
        QString& target = _texts[static_cast<std::size_t>(position)];
        if (target.isNull()) {
            target = text;
            --_pending;
        }
    };
    if (job.update == _updates) {
        // Nothing moved since the job was taken: each text goes where it was asked for.
        for (qsizetype i = 0; i < job.entries.size() && i < texts.size(); ++i) {
            adopt(job.positions[static_cast<std::size_t>(i)], texts[i]);
        }
        return;
    }
    // Otherwise by id, for the entries whose texts are still the ones lowered.
    QHash<QString, qsizetype> positionById;
    for (qsizetype p = list.size() - 1; p >= 0; --p) {
        positionById.insert(list[p].id, p);
    }
    for (qsizetype i = 0; i < job.entries.size() && i < texts.size(); ++i) {
        const VaultEntry& entry = job.entries[i];
        const qsizetype position = positionById.value(entry.id, -1);
        if (position >= 0 && sameSearchableTexts(list[position], entry)) {
            adopt(position, texts[i]);
        }
    }
}

const EntrySearchIndex::SpaceText& EntrySearchIndex::spaceText(const QString& space,
                                                               const QList<Item>& items) {
    SpaceText& text = _spaceTexts[space];
    if (text.update == _updates && text.starts.size() == items.size() + 1) {
        return text;
    }
    qsizetype size = 0;
    for (const Item& item : items) {
        size += haystack(item.index).size();
    }
    text.text = QString();
    text.text.reserve(size);
    text.starts.clear();
    text.starts.reserve(items.size() + 1);
    for (const Item& item : items) {
        text.starts.append(text.text.size());
        text.text += _texts[static_cast<std::size_t>(item.index)];
    }
    text.starts.append(text.text.size());
    text.update = _updates;
    return text;
}

const QString& EntrySearchIndex::haystack(qsizetype index) {
    QString& text = _texts[static_cast<std::size_t>(index)];
    if (text.isNull()) {
        // Read through a const reference (see update).
        const QList<VaultEntry>& list = _entries;
        text = searchableText(list[index]);
        --_pending;
    }
    return text;
}

QList<VaultEntry> EntrySearchIndex::matching(const QString& space, const QString& query) {
    const QList<qsizetype> rows = matchingRows(space, query);
    // Read through a const reference: a non-const access would detach the kept list (see update).
    const QList<VaultEntry>& entries = _entries;
    QList<VaultEntry> result;
    result.reserve(rows.size());
    for (const qsizetype row : rows) {
        result.append(entries[row]);
    }
    return result;
}

QList<qsizetype> EntrySearchIndex::matchingRows(const QString& space, const QString& query) {
    QList<qsizetype> result;
    const auto found = _bySpace.constFind(space);
    if (found == _bySpace.constEnd()) {
        _last = LastSearch();
        return result;
    }
    const QList<Item>& items = *found;
    const QString needle = normalisedQuery(query);
    if (needle.isEmpty()) {
        result.reserve(items.size());
        for (const Item& item : items) {
            result.append(item.index);
        }
        _last = LastSearch();
        return result;
    }
    const bool fieldByField = needle.contains(separator);
    // A keystroke that only adds to the query can only narrow what the last one found.
    const bool narrowing = !fieldByField && _last.update == _updates && _last.space == space &&
                           !_last.needle.isEmpty() && needle.contains(_last.needle);
    const QList<VaultEntry>& entries = _entries;
    QList<qsizetype> matched;
    const auto hit = [&](qsizetype position) {
        matched.append(position);
        result.append(items[position].index);
    };
    if (fieldByField) {
        for (qsizetype position = 0; position < items.size(); ++position) {
            if (matchesFieldByField(entries[items[position].index], needle)) {
                hit(position);
            }
        }
    } else {
        const SpaceText& text = spaceText(space, items);
        const QStringView all(text.text);
        const auto textOf = [&](qsizetype position) {
            return all.sliced(text.starts[position],
                              text.starts[position + 1] - text.starts[position]);
        };
        if (narrowing) {
            for (const qsizetype position : std::as_const(_last.items)) {
                if (textOf(position).contains(needle)) {
                    hit(position);
                }
            }
        } else {
            // One scan of the whole buffer: after a match, on from the next item's text.
            const QStringMatcher matcher(needle);
            qsizetype from = 0;
            while (from < all.size()) {
                const qsizetype at =
                    needle.size() <= 2 ? all.indexOf(needle, from) : matcher.indexIn(all, from);
                if (at < 0) {
                    break;
                }
                const qsizetype position =
                    std::upper_bound(text.starts.cbegin(), text.starts.cend(), at) -
                    text.starts.cbegin() - 1;
                hit(position);
                from = text.starts[position + 1];
            }
        }
    }
    if (fieldByField) {
        _last = LastSearch();
    } else {
        _last = LastSearch{
            .update = _updates, .space = space, .needle = needle, .items = std::move(matched)};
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

bool EntrySearchIndex::sameSearchableTexts(const VaultEntry& a, const VaultEntry& b) {
    if (a.title != b.title || a.website != b.website || a.username != b.username ||
        a.password != b.password || a.notes != b.notes ||
        a.customFields.size() != b.customFields.size() ||
        a.attachments.size() != b.attachments.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.customFields.size(); ++i) {
        if (a.customFields[i].label != b.customFields[i].label ||
            a.customFields[i].value != b.customFields[i].value) {
            return false;
        }
    }
    for (qsizetype i = 0; i < a.attachments.size(); ++i) {
        if (a.attachments[i].name != b.attachments[i].name) {
            return false;
        }
    }
    return true;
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
