// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/Vault.h"

#include "core/json/FormatException.h"
#include "core/json/JsonPullReader.h"
#include "core/json/LargeBuffers.h"
#include "core/json/PulledObject.h"
#include "core/models/RecordJson.h"

#include <cstring>
#include <exception>
#include <string>

namespace nimbral {

namespace {

// Fixed text per record plus its texts' lengths; UTF-8 may need up to three bytes per UTF-16
// unit, escapes aside, so this is an estimate that avoids regrowing the buffer in the common
// case, with the attachments' Base64 dominating large vaults.
qsizetype estimatedTextSize(const Vault& vault) {
    qsizetype size = 128 + vault.devices.size() * 160;
    for (const VaultEntry& entry : vault.entries) {
        size += 200 + 3 * (entry.id.size() + entry.space.size() + entry.title.size() +
                           entry.website.size() + entry.username.size() + entry.password.size() +
                           entry.notes.size());
        for (const VaultCustomField& field : entry.customFields) {
            size += 48 + 3 * (field.id.size() + field.label.size() + field.value.size());
        }
        for (const VaultAttachment& attachment : entry.attachments) {
            size += 96 + 3 * (attachment.id.size() + attachment.name.size()) +
                    attachment.base64Data.size();
        }
    }
    return size;
}

// Attachments' Base64 texts from this size on are referred to rather than copied.
constexpr qsizetype kSharedTextBytes = 4096;

using Release = std::function<void(Json&)>;

// Hands a document to the caller's release when it goes out of scope, however that happens.
class Released {
public:
    Released(const Release& release, Json& value) : _release(release), _value(value) {}
    ~Released() {
        if (_release) {
            _release(_value);
        }
    }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    const Release& _release;
    Json& _value;
};

// One array member of the vault read element by element. What it would have thrown is kept
// until the whole text has been read, so that the errors come in the order Vault::fromJson
// meets them: the JSON first, then the members in its order.
template <typename Record>
class ArrayMember {
public:
    explicit ArrayMember(const char* key, const Release& release) : _key(key), _release(release) {}

    template <typename Adjust>
    void read(JsonPullReader& reader, Adjust adjust) {
        releaseOther();
        *this = ArrayMember(_key, _release);
        if (reader.peek() != '[') {
            // null, or a wrong type: judged later by the usual rules.
            _other = Json::object();
            (*_other)[_key] = reader.readValue();
            return;
        }
        reader.beginArray();
        while (reader.nextElement()) {
            if (reader.peek() != '{') {
                Json skipped = reader.readValue();
                const Released released(_release, skipped);
                _notAllObjects = true;
                continue;
            }
            const PulledObject element = PulledObject::read(reader, _release);
            if (_failure || _notAllObjects) {
                continue;
            }
            try {
                Record record = Record::fromJson(element);
                adjust(record);
                _records.append(std::move(record));
            } catch (const FormatException&) {
                _failure = std::current_exception();
            }
        }
    }

    QList<Record> take() {
        if (_other) {
            // Released when this member goes.
            return detail::readObjectArray<Record>(*_other, _key);
        }
        if (_notAllObjects) {
            json::wrongType(_key, "an array of objects");
        }
        if (_failure) {
            std::rethrow_exception(_failure);
        }
        return std::move(_records);
    }

    ~ArrayMember() { releaseOther(); }
    ArrayMember(const ArrayMember&) = delete;
    ArrayMember& operator=(const ArrayMember&) = delete;
    ArrayMember(ArrayMember&&) = default;
    ArrayMember& operator=(ArrayMember&&) = default;

private:
    void releaseOther() {
        if (_other && _release) {
            _release(*_other);
        }
    }

    const char* _key;
    Release _release;
    std::optional<Json> _other;
    bool _notAllObjects = false;
    std::exception_ptr _failure;
    QList<Record> _records;
};

}  // namespace

Vault Vault::empty(Timestamp now) {
    return Vault{.createdAt = now, .updatedAt = now, .devices = {}, .entries = {}};
}

Vault Vault::copyWith(Timestamp newUpdatedAt, std::optional<QList<TrustedDevice>> newDevices,
                      std::optional<QList<VaultEntry>> newEntries) const {
    Vault copy = *this;
    copy.updatedAt = newUpdatedAt;
    if (newDevices) {
        copy.devices = std::move(*newDevices);
    }
    if (newEntries) {
        copy.entries = std::move(*newEntries);
    }
    return copy;
}

void Vault::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    detail::writeTime(writer, "createdAt", createdAt);
    detail::writeTime(writer, "updatedAt", updatedAt);
    detail::writeArray(writer, "devices", devices);
    detail::writeArray(writer, "entries", entries);
    writer.endObject();
}

Json Vault::toJson() const {
    return detail::toJsonViaText(*this);
}

QByteArray Vault::toJsonText() const {
    QByteArray text;
    largebuffers::reserve(text, estimatedTextSize(*this));
    CompactJsonWriter writer(text);
    writeJson(writer);
    return text;
}

Vault Vault::fromJson(const Json& json) {
    json::requireObject(json, "vault");
    return Vault{
        .createdAt = json::requiredTime(json, "createdAt"),
        .updatedAt = json::requiredTime(json, "updatedAt"),
        .devices = detail::readObjectArray<TrustedDevice>(json, "devices"),
        .entries = detail::readObjectArray<VaultEntry>(json, "entries"),
    };
}

Vault Vault::fromJsonText(QByteArrayView utf8) {
    return fromJson(json::parse(utf8));
}

namespace {

// The vault read one record at a time, each from an object pulled from the text rather than a
// document. Long attachment texts are never copied into that object: with share they refer to
// utf8, otherwise they are copied from it once, straight into the record.
Vault readPulled(QByteArrayView utf8, bool share, const Release& release) {
    JsonPullReader reader(utf8);
    reader.deferStrings("base64Data", kSharedTextBytes);
    if (reader.peek() != '{') {
        Json other = reader.readValue();
        const Released released(release, other);
        reader.endDocument();
        return Vault::fromJson(other);
    }
    const auto shareTexts = [&reader, share](VaultEntry& entry) {
        for (VaultAttachment& attachment : entry.attachments) {
            const std::string_view text(attachment.base64Data.constData(),
                                        static_cast<std::size_t>(attachment.base64Data.size()));
            if (const std::optional<QByteArrayView> shared = reader.deferred(text)) {
                attachment.base64Data =
                    share ? QByteArray::fromRawData(shared->data(), shared->size())
                          : largebuffers::copy(*shared);
            }
        }
    };
    // The members other than the two lists, and the lists themselves; a repeated key keeps its
    // last value, as in a document.
    Json times = Json::object();
    ArrayMember<TrustedDevice> devices("devices", release);
    ArrayMember<VaultEntry> entries("entries", release);
    reader.beginObject();
    std::string key;
    while (reader.nextMember(key)) {
        if (key == "devices") {
            devices.read(reader, [](TrustedDevice&) {});
        } else if (key == "entries") {
            entries.read(reader, shareTexts);
        } else if (key == "createdAt" || key == "updatedAt") {
            times[key] = reader.readValue();
        } else {
            Json skipped = reader.readValue();
            const Released released(release, skipped);
        }
    }
    reader.endDocument();
    return Vault{
        .createdAt = json::requiredTime(times, "createdAt"),
        .updatedAt = json::requiredTime(times, "updatedAt"),
        .devices = devices.take(),
        .entries = entries.take(),
    };
}

}  // namespace

Vault Vault::fromJsonTextSharing(QByteArrayView utf8) {
    return readPulled(utf8, true, {});
}

Vault Vault::fromJsonTextPulled(QByteArrayView utf8, const std::function<void(Json&)>& release) {
    return readPulled(utf8, false, release);
}

Vault Vault::fromJsonTextTaking(QByteArray& text, const std::function<void(Json&)>& release,
                                const std::function<void(char*, std::size_t)>& wipe) {
    // The attachments refer into the buffer from here on, so it must not move.
    char* const begin = text.data();
    const qsizetype size = text.size();
    Vault vault = readPulled(text, true, release);
    const auto referringHere = [begin, size](const VaultAttachment& attachment) {
        const char* data = attachment.base64Data.constData();
        return !attachment.base64Data.isEmpty() && data >= begin && data < begin + size;
    };
    VaultAttachment* longest = nullptr;
    for (VaultEntry& entry : vault.entries) {
        for (VaultAttachment& attachment : entry.attachments) {
            if (referringHere(attachment) &&
                (longest == nullptr || attachment.base64Data.size() > longest->base64Data.size())) {
                longest = &attachment;
            }
        }
    }
    // Taking the buffer for a text much shorter than it would hold on to the difference.
    if (longest != nullptr && longest->base64Data.size() < size / 2) {
        longest = nullptr;
    }
    // Every other text gets its own copy before the buffer is overwritten.
    for (VaultEntry& entry : vault.entries) {
        for (VaultAttachment& attachment : entry.attachments) {
            if (&attachment != longest && referringHere(attachment)) {
                attachment.base64Data = largebuffers::copy(attachment.base64Data);
            }
        }
    }
    if (longest == nullptr) {
        return vault;
    }
    const qsizetype kept = longest->base64Data.size();
    std::memmove(begin, longest->base64Data.constData(), std::size_t(kept));
    wipe(begin + kept, std::size_t(size - kept));
    text.truncate(kept);
    // Swapped rather than moved into: text must end up empty, not holding the former reference.
    QByteArray buffer;
    buffer.swap(text);
    longest->base64Data.swap(buffer);
    return vault;
}

}  // namespace nimbral
