// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/TrustedDevice.h"

#include "core/json/PulledObject.h"
#include "core/models/RecordJson.h"

namespace nimbral {

// Writes a device as a JSON object and reads it back from a document or a PulledObject. toJson
// goes through the text written here, and both fromJson overloads end in readDevice, so a key
// changed here must change there too or records no longer survive the round trip.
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

namespace {

// One reading for both forms of an object, so that they cannot drift apart.
template <typename Object>
TrustedDevice readDevice(const Object& object) {
    json::requireObject(object, "device");
    // Braced initializers run in the order written, so with several bad members the error is about
    // the first one. Only id and lastSeenAt are required; absent flags read as false.
    return TrustedDevice{
        .id = json::requiredText(object, "id"),
        .name = json::optionalText(object, "name"),
        .current = json::optionalFlag(object, "current", false),
        .revoked = json::optionalFlag(object, "revoked", false),
        .serverManaged = json::optionalFlag(object, "serverManaged", false),
        .lastSeenAt = json::requiredTime(object, "lastSeenAt"),
    };
}

}  // namespace

TrustedDevice TrustedDevice::fromJson(const Json& json) {
    return readDevice(json);
}

TrustedDevice TrustedDevice::fromJson(const PulledObject& object) {
    return readDevice(object);
}

}  // namespace nimbral
