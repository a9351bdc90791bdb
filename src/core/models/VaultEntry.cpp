#include "core/models/VaultEntry.h"

#include "core/models/RecordJson.h"

namespace nimbral {

VaultEntry VaultEntry::copyWith(std::optional<QList<VaultCustomField>> newCustomFields,
                                std::optional<Timestamp> newUpdatedAt) const {
    VaultEntry copy = *this;
    if (newCustomFields) {
        copy.customFields = std::move(*newCustomFields);
    }
    if (newUpdatedAt) {
        copy.updatedAt = *newUpdatedAt;
    }
    return copy;
}

void VaultEntry::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("id");
    writer.text(id);
    writer.key("space");
    writer.text(space);
    writer.key("title");
    writer.text(title);
    writer.key("website");
    writer.text(website);
    writer.key("username");
    writer.text(username);
    writer.key("password");
    writer.text(password);
    writer.key("notes");
    writer.text(notes);
    detail::writeArray(writer, "customFields", customFields);
    detail::writeArray(writer, "attachments", attachments);
    detail::writeTime(writer, "updatedAt", updatedAt);
    writer.endObject();
}

Json VaultEntry::toJson() const {
    return detail::toJsonViaText(*this);
}

VaultEntry VaultEntry::fromJson(const Json& json) {
    json::requireObject(json, "entry");
    return VaultEntry{
        .id = json::requiredText(json, "id"),
        .space = json::optionalText(json, "space", QStringLiteral("main")),
        .title = json::optionalText(json, "title"),
        .website = json::optionalText(json, "website"),
        .username = json::optionalText(json, "username"),
        .password = json::optionalText(json, "password"),
        .notes = json::optionalText(json, "notes"),
        .customFields = detail::readObjectArray<VaultCustomField>(json, "customFields"),
        .attachments = detail::readObjectArray<VaultAttachment>(json, "attachments"),
        .updatedAt = json::requiredTime(json, "updatedAt"),
    };
}

}  // namespace nimbral
