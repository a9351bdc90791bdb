#include "core/models/VaultCustomField.h"

#include "core/models/RecordJson.h"

namespace nimbral {

void VaultCustomField::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("id");
    writer.text(id);
    writer.key("label");
    writer.text(label);
    writer.key("value");
    writer.text(value);
    writer.key("secret");
    writer.flag(secret);
    writer.endObject();
}

Json VaultCustomField::toJson() const {
    return detail::toJsonViaText(*this);
}

VaultCustomField VaultCustomField::fromJson(const Json& json) {
    json::requireObject(json, "custom field");
    return VaultCustomField{
        .id = json::optionalText(json, "id"),
        .label = json::optionalText(json, "label"),
        .value = json::optionalText(json, "value"),
        .secret = json::optionalFlag(json, "secret", true),
    };
}

}  // namespace nimbral
