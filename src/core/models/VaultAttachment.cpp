// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/VaultAttachment.h"

#include "core/json/PulledObject.h"
#include "core/models/RecordJson.h"

namespace nimbral {

// Writes an attachment as one JSON object and builds it again from one. Both fromJson overloads
// pass through readAttachment, which looks the fields up under the keys written here, so a key
// changed on one side must change on the other as well.
void VaultAttachment::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("id");
    writer.text(id);
    writer.key("name");
    writer.text(name);
    writer.key("size");
    writer.integer(size);
    writer.key("base64Data");
    // The Base64 text is a QByteArray while the other texts are QStrings, hence a different writer
    // call.
    writer.textUtf8(base64Data);
    detail::writeTime(writer, "createdAt", createdAt);
    writer.endObject();
}

Json VaultAttachment::toJson() const {
    return detail::toJsonViaText(*this);
}

namespace {

// One reading for both forms of an object, so that they cannot drift apart.
template <typename Object>
VaultAttachment readAttachment(const Object& object) {
    // Runs before the first lookup, so the reads below can count on an object.
    json::requireObject(object, "attachment");
    return VaultAttachment{
        .id = json::optionalText(object, "id"),
        .name = json::optionalText(object, "name", QStringLiteral("file")),
        .size = json::optionalInteger(object, "size", 0),
        .base64Data = json::optionalBytes(object, "base64Data"),
        .createdAt = json::optionalTime(object, "createdAt", Timestamp()),
    };
}

}  // namespace

VaultAttachment VaultAttachment::fromJson(const Json& json) {
    return readAttachment(json);
}

VaultAttachment VaultAttachment::fromJson(const PulledObject& object) {
    return readAttachment(object);
}

}  // namespace nimbral
