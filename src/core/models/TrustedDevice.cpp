#include "core/models/TrustedDevice.h"

#include "core/models/RecordJson.h"

namespace nimbral {

void TrustedDevice::writeJson(CompactJsonWriter& writer) const {
    writer.beginObject();
    writer.key("id");
    writer.text(id);
    writer.key("name");
    writer.text(name);
    writer.key("current");
    writer.flag(current);
    writer.key("revoked");
    writer.flag(revoked);
    writer.key("serverManaged");
    writer.flag(serverManaged);
    detail::writeTime(writer, "lastSeenAt", lastSeenAt);
    writer.endObject();
}

Json TrustedDevice::toJson() const {
    return detail::toJsonViaText(*this);
}

TrustedDevice TrustedDevice::fromJson(const Json& json) {
    json::requireObject(json, "device");
    return TrustedDevice{
        .id = json::requiredText(json, "id"),
        .name = json::optionalText(json, "name"),
        .current = json::optionalFlag(json, "current", false),
        .revoked = json::optionalFlag(json, "revoked", false),
        .serverManaged = json::optionalFlag(json, "serverManaged", false),
        .lastSeenAt = json::requiredTime(json, "lastSeenAt"),
    };
}

}  // namespace nimbral
