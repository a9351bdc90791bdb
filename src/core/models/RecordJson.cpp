#include "core/models/RecordJson.h"

namespace nimbral::json {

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

}  // namespace nimbral::json
