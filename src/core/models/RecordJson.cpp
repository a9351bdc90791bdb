// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/RecordJson.h"

namespace nimbral::json {

namespace {

Timestamp timeValue(const PulledObject::Value& value, const char* key) {
    if (value.kind != PulledObject::Value::Kind::Text) {
        wrongType(key, "a time text");
    }
    return Timestamp::parse(value.text());
}

}  // namespace

Timestamp requiredTime(const Json& object, const char* key) {
    const Json& value = requiredMember(object, key);
    if (!value.is_string()) {
        wrongType(key, "a time text");
    }
    return Timestamp::parse(value.get_ref<const std::string&>());
}

Timestamp optionalTime(const Json& object, const char* key, Timestamp fallback) {
    const Json* value = optionalMember(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_string()) {
        wrongType(key, "a time text");
    }
    return Timestamp::parse(value->get_ref<const std::string&>());
}

Timestamp requiredTime(const PulledObject& object, const char* key) {
    return timeValue(requiredMember(object, key), key);
}

Timestamp optionalTime(const PulledObject& object, const char* key, Timestamp fallback) {
    const PulledObject::Value* value = optionalMember(object, key);
    return value == nullptr ? fallback : timeValue(*value, key);
}

}  // namespace nimbral::json
