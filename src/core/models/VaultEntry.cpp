// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/VaultEntry.h"

#include "core/json/PulledObject.h"
#include "core/models/RecordJson.h"

namespace nimbral {

// Copies, writes and reads an entry together with its custom fields and attachments. copyWith
// changes a full copy and leaves the original as it was: nullopt keeps a part, while an empty list
// given for the custom fields clears them. writeJson and readEntry share one set of keys, and the
// nested lists go through helpers that work on the element type.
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

namespace {

// One reading for both forms of an object, so that they cannot drift apart.
template <typename Object>
VaultEntry readEntry(const Object& object) {
    // Needed before the lookups, which expect an object.
    json::requireObject(object, "entry");
    // Braced initializers run from top to bottom, so when both id and updatedAt are bad, the
    // failure for id is the one thrown. These two have no fallback; an entry without a space goes
    // to "main".
    return VaultEntry{
        .id = json::requiredText(object, "id"),
        .space = json::optionalText(object, "space", QStringLiteral("main")),
        .title = json::optionalText(object, "title"),
        .website = json::optionalText(object, "website"),
        .username = json::optionalText(object, "username"),
        .password = json::optionalText(object, "password"),
        .notes = json::optionalText(object, "notes"),
        .customFields = detail::readObjectArray<VaultCustomField>(object, "customFields"),
        .attachments = detail::readObjectArray<VaultAttachment>(object, "attachments"),
        .updatedAt = json::requiredTime(object, "updatedAt"),
    };
}

}  // namespace

VaultEntry VaultEntry::fromJson(const Json& json) {
    return readEntry(json);
}

VaultEntry VaultEntry::fromJson(const PulledObject& object) {
    return readEntry(object);
}

}  // namespace nimbral
