// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/JsonFields.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"
#include "core/json/LargeBuffers.h"

namespace nimbral::json {

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw FormatException(std::string(what) + " must be a JSON object");
    }
    return value;
}

const Json& requiredMember(const Json& object, const char* key) {
    requireObject(object, "record");
    const auto it = object.find(key);
    if (it == object.end()) {
        missingMember(key);
    }
    return *it;
}

void missingMember(const char* key) {
    throw FormatException(std::string("missing \"") + key + "\"");
}

void wrongType(const char* key, const char* expected) {
    throw FormatException(std::string("\"") + key + "\" must be " + expected);
}

const Json* optionalMember(const Json& object, const char* key) {
    requireObject(object, "record");
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

QString toQString(const Json& text) {
    const auto& s = text.get_ref<const std::string&>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string toStdString(const QString& text) {
    return text.toStdString();
}

QString requiredText(const Json& object, const char* key) {
    const Json& value = requiredMember(object, key);
    if (!value.is_string()) {
        wrongType(key, "text");
    }
    return toQString(value);
}

QString optionalText(const Json& object, const char* key, const QString& fallback) {
    const Json* value = optionalMember(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_string()) {
        wrongType(key, "text");
    }
    return toQString(*value);
}

std::optional<QString> textIfPresent(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        wrongType(key, "text");
    }
    return toQString(*found);
}

QByteArray optionalBytes(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    if (value == nullptr) {
        return {};
    }
    if (!value->is_string()) {
        wrongType(key, "text");
    }
    const auto& s = value->get_ref<const std::string&>();
    return largebuffers::copy(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

bool optionalFlag(const Json& object, const char* key, bool fallback) {
    const Json* value = optionalMember(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(key, "a flag");
    }
    return value->get<bool>();
}

qint64 integerValue(const Json& value, const char* key) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            wrongType(key, "a 64-bit integer");
        }
        return value.get<qint64>();
    }
    wrongType(key, "an integer");
}

qint64 requiredInteger(const Json& object, const char* key) {
    return integerValue(requiredMember(object, key), key);
}

qint64 optionalInteger(const Json& object, const char* key, qint64 fallback) {
    const Json* value = optionalMember(object, key);
    return value == nullptr ? fallback : integerValue(*value, key);
}

const Json* optionalObjectArray(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    if (value == nullptr) {
        return nullptr;
    }
    if (!value->is_array()) {
        wrongType(key, "an array");
    }
    for (const Json& element : *value) {
        if (!element.is_object()) {
            wrongType(key, "an array of objects");
        }
    }
    return value;
}

const Json& requiredObject(const Json& object, const char* key) {
    const Json& value = requiredMember(object, key);
    if (!value.is_object()) {
        wrongType(key, "an object");
    }
    return value;
}

const Json* optionalObject(const Json& object, const char* key) {
    const Json* value = optionalMember(object, key);
    if (value != nullptr && !value->is_object()) {
        wrongType(key, "an object");
    }
    return value;
}

Json parse(QByteArrayView utf8) {
    // The one strict, bounded reader for everything from outside: what one path accepts, every
    // other path reads, and no nesting reaches the stack's end. Its messages never quote the input.
    return BulkJsonParser::parse(utf8);
}

}  // namespace nimbral::json
