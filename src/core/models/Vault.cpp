#include "core/models/Vault.h"

#include "core/json/LargeBuffers.h"
#include "core/models/RecordJson.h"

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

}  // namespace nimbral
