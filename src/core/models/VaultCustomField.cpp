// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/VaultCustomField.h"

#include "core/json/PulledObject.h"
#include "core/models/RecordJson.h"

namespace nimbral {

// Writes one labelled value as a JSON object and builds it again from one. Both fromJson overloads
// share readField, which uses the keys written here, so the two sides have to change together.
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

namespace {

// One reading for both forms of an object, so that they cannot drift apart.
template <typename Object>
VaultCustomField readField(const Object& object) {
    // Comes first because the field reads below look keys up in an object.
    json::requireObject(object, "custom field");
    // The fallback for the secret flag is true, as in the struct's own default, so a record
    // without the flag is treated as secret.
    return VaultCustomField{
        .id = json::optionalText(object, "id"),
        .label = json::optionalText(object, "label"),
        .value = json::optionalText(object, "value"),
        .secret = json::optionalFlag(object, "secret", true),
    };
}

}  // namespace

VaultCustomField VaultCustomField::fromJson(const Json& json) {
    return readField(json);
}

VaultCustomField VaultCustomField::fromJson(const PulledObject& object) {
    return readField(object);
}

}  // namespace nimbral
