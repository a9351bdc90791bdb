#include "core/models/VaultAttachment.h"

#include "core/models/RecordJson.h"

namespace nimbral {

void VaultAttachment::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("id");
    writer.text(id);
    writer.key("name");
    writer.text(name);
    writer.key("size");
    writer.integer(size);
    writer.key("base64Data");
    writer.textUtf8(base64Data);
    detail::writeTime(writer, "createdAt", createdAt);
    writer.endObject();
}

Json VaultAttachment::toJson() const {
    return detail::toJsonViaText(*this);
}

VaultAttachment VaultAttachment::fromJson(const Json& json) {
    json::requireObject(json, "attachment");
    return VaultAttachment{
        .id = json::optionalText(json, "id"),
        .name = json::optionalText(json, "name", QStringLiteral("file")),
        .size = json::optionalInteger(json, "size", 0),
        .base64Data = json::optionalBytes(json, "base64Data"),
        .createdAt = json::optionalTime(json, "createdAt", Timestamp()),
    };
}

}  // namespace nimbral
