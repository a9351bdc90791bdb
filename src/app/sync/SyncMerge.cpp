// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/sync/SyncMerge.h"

#include "app/chats/ChatThread.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <vector>

namespace nimbral {

namespace {

// An insertion-ordered map from id to record: the merge keeps the cloud's order and appends what
// only this device has.
template <typename Record>
class OrderedById {
public:
    bool contains(const QString& id) const { return _index.contains(id); }
    Record& at(const QString& id) { return _records[_index.value(id)]; }
    void append(const Record& record) {
        _index.insert(record.id, static_cast<int>(_records.size()));
        _records.append(record);
    }
    QList<Record> take() { return std::move(_records); }

private:
    QHash<QString, int> _index;
    QList<Record> _records;
};

// How the chats are stored: the chat feature builds on this one, which links only their codec
// (nimbral_app_chat_entries), so the space and the identity's id are repeated here.
constexpr QStringView chatsSpace = u"chats";
constexpr QStringView chatIdentityId = u"system-chat-identity";
constexpr QStringView chatMessageLabel = chatlabels::message;

bool isChatThread(const VaultEntry& entry) {
    return entry.space == chatsSpace && entry.id != chatIdentityId;
}

bool isMessageField(const VaultCustomField& field) {
    return field.label == chatMessageLabel;
}

// One copy of a message field and what tells its message on every device: the service's id once
// the message has been through the service, else the id the sending device gave it. A field that
// is not a message object, or has neither id, is told by its whole value.
struct MessageCopy {
    VaultCustomField field;
    std::optional<QString> serverId;
    std::optional<QString> clientId;
    // For the order of the merged thread; the entry's time when the message tells none, as the
    // thread's reader does.
    Timestamp sentAt;
};

std::optional<QString> nonEmpty(std::optional<QString> id) {
    return id && !id->isEmpty() ? id : std::nullopt;
}

// Reads the field by the thread's own codec: what it would not show as a message object carries
// no ids.
MessageCopy readCopy(const VaultCustomField& field, const Timestamp& entryTime) {
    MessageCopy copy{.field = field, .sentAt = entryTime};
    const DecodedChatMessageField decoded = decodeChatMessageField(field, entryTime);
    if (decoded.messageObject && decoded.message) {
        copy.serverId = nonEmpty(decoded.message->serverMessageId);
        copy.clientId = nonEmpty(decoded.message->clientMessageId);
        copy.sentAt = decoded.message->sentAt;
    }
    return copy;
}

// The message copies of one side by what tells them. Each copy is found once at most, so a
// message that one side holds twice stays twice.
class CopyIndex {
public:
    explicit CopyIndex(const QList<MessageCopy>& copies)
        : _hasServerId(static_cast<std::size_t>(copies.size())),
          _taken(static_cast<std::size_t>(copies.size()), false) {
        for (qsizetype i = 0; i < copies.size(); ++i) {
            const MessageCopy& copy = copies[i];
            _hasServerId[static_cast<std::size_t>(i)] = copy.serverId.has_value();
            if (copy.serverId) {
                _byServerId[*copy.serverId].append(i);
            }
            if (copy.clientId) {
                _byClientId[*copy.clientId].append(i);
            }
            if (!copy.serverId && !copy.clientId) {
                _byValue[copy.field.value].append(i);
            }
        }
    }

    // The position of a copy of the same message, which is not found again.
    std::optional<qsizetype> take(const MessageCopy& copy) {
        if (copy.serverId) {
            if (std::optional<qsizetype> found = takeFrom(_byServerId, *copy.serverId, false)) {
                return found;
            }
            // Two copies that both went through the service are the same message only by its
            // id; a copy that has not been through it yet is known by the sender's id.
            return copy.clientId ? takeFrom(_byClientId, *copy.clientId, true) : std::nullopt;
        }
        if (copy.clientId) {
            return takeFrom(_byClientId, *copy.clientId, false);
        }
        return takeFrom(_byValue, copy.field.value, false);
    }

private:
    std::optional<qsizetype> takeFrom(const QHash<QString, QList<qsizetype>>& index,
                                      const QString& key, bool withoutServerIdOnly) {
        const auto found = index.constFind(key);
        if (found == index.cend()) {
            return std::nullopt;
        }
        for (const qsizetype i : *found) {
            const auto at = static_cast<std::size_t>(i);
            if (!_taken[at] && !(withoutServerIdOnly && _hasServerId[at])) {
                _taken[at] = true;
                return i;
            }
        }
        return std::nullopt;
    }

    QHash<QString, QList<qsizetype>> _byServerId;
    QHash<QString, QList<qsizetype>> _byClientId;
    QHash<QString, QList<qsizetype>> _byValue;
    std::vector<bool> _hasServerId;
    std::vector<bool> _taken;
};

// The thread with the messages of both copies: `chosen` is the copy the entry rule picks (never
// older than `other`) and gives every other field. A message held by both keeps one copy: the
// one that has been through the service, else the chosen one.
VaultEntry mergeThread(const VaultEntry& chosen, const VaultEntry& other) {
    if (chosen.customFields == other.customFields) {
        return chosen;
    }
    QList<MessageCopy> messages;
    for (const VaultCustomField& field : chosen.customFields) {
        if (isMessageField(field)) {
            messages.append(readCopy(field, chosen.updatedAt));
        }
    }
    CopyIndex index(messages);
    QList<MessageCopy> otherOnly;
    bool replaced = false;
    for (const VaultCustomField& field : other.customFields) {
        if (!isMessageField(field)) {
            continue;
        }
        MessageCopy copy = readCopy(field, other.updatedAt);
        const std::optional<qsizetype> same = index.take(copy);
        if (!same) {
            otherOnly.append(std::move(copy));
        } else if (copy.serverId && !messages[*same].serverId) {
            messages[*same] = std::move(copy);
            replaced = true;
        }
    }
    // Nothing new from the other copy: the chosen one stands as it is, so that a thread that did
    // not change is not rewritten on every sync.
    if (otherOnly.isEmpty() && !replaced) {
        return chosen;
    }

    messages.append(otherOnly);
    std::stable_sort(
        messages.begin(), messages.end(),
        [](const MessageCopy& a, const MessageCopy& b) { return a.sentAt.isBefore(b.sentAt); });
    // The messages in one run where the chosen copy's first message stood (after the contact).
    QList<VaultCustomField> fields;
    fields.reserve(chosen.customFields.size() + otherOnly.size());
    bool placed = false;
    const auto placeMessages = [&] {
        for (const MessageCopy& message : std::as_const(messages)) {
            fields.append(message.field);
        }
        placed = true;
    };
    for (const VaultCustomField& field : chosen.customFields) {
        if (!isMessageField(field)) {
            fields.append(field);
        } else if (!placed) {
            placeMessages();
        }
    }
    if (!placed) {
        placeMessages();
    }
    return chosen.copyWith(std::move(fields));
}

}  // namespace

Vault _mergeVaultsForSync(const Vault& local, const Vault& remote) {
    OrderedById<VaultEntry> entries;
    for (const VaultEntry& entry : remote.entries) {
        if (entries.contains(entry.id)) {
            // A second entry of the same id on one side replaces the first, as a map would.
            entries.at(entry.id) = entry;
        } else {
            entries.append(entry);
        }
    }
    for (const VaultEntry& entry : local.entries) {
        if (!entries.contains(entry.id)) {
            entries.append(entry);
            continue;
        }
        VaultEntry& kept = entries.at(entry.id);
        const bool localIsNewer = kept.updatedAt.isBefore(entry.updatedAt);
        if (isChatThread(kept) && isChatThread(entry)) {
            kept = localIsNewer ? mergeThread(entry, kept) : mergeThread(kept, entry);
        } else if (localIsNewer) {
            kept = entry;
        }
    }

    OrderedById<TrustedDevice> devices;
    for (const TrustedDevice& device : remote.devices) {
        if (devices.contains(device.id)) {
            devices.at(device.id) = device;
        } else {
            devices.append(device);
        }
    }
    for (const TrustedDevice& device : local.devices) {
        if (!devices.contains(device.id)) {
            devices.append(device);
        }
    }

    QList<VaultEntry> merged = entries.take();
    Timestamp updatedAt =
        local.updatedAt.isAfter(remote.updatedAt) ? local.updatedAt : remote.updatedAt;
    for (const VaultEntry& entry : std::as_const(merged)) {
        if (entry.updatedAt.isAfter(updatedAt)) {
            updatedAt = entry.updatedAt;
        }
    }
    std::stable_sort(merged.begin(), merged.end(), [](const VaultEntry& a, const VaultEntry& b) {
        return a.updatedAt.isAfter(b.updatedAt);
    });
    return local.copyWith(updatedAt, devices.take(), std::move(merged));
}

}  // namespace nimbral
