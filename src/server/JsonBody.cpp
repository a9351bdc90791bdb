// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/JsonBody.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"
#include "server/ApiError.h"

#include <utility>

namespace nimbral::server {

JsonBody::JsonBody(Json json) : _json(std::move(json)) {}

JsonBody JsonBody::parse(const QByteArray& body) {
    if (body.isEmpty()) {
        return JsonBody(Json::object());
    }
    Json json;
    try {
        json = BulkJsonParser::parse(QByteArrayView(body));
    } catch (const FormatException&) {
        json = Json();
    }
    if (!json.is_object()) {
        throw ApiError::invalidRequest("The request body must be a JSON object.");
    }
    return JsonBody(std::move(json));
}

const Json& JsonBody::member(const char* key) const {
    const auto it = _json.find(key);
    if (it == _json.end() || it->is_null()) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" is required.");
    }
    return *it;
}

void JsonBody::checkText(const char* key, const std::string& value, std::size_t maxBytes) {
    if (value.size() > maxBytes) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" is too long.");
    }
    if (value.find('\0') != std::string::npos) {
        throw ApiError::invalidRequest(std::string("The member \"") + key +
                                       "\" must not contain NUL characters.");
    }
}

std::string JsonBody::text(const char* key, std::size_t maxBytes) const {
    const Json& value = member(key);
    if (!value.is_string()) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" must be text.");
    }
    const auto& text = value.get_ref<const std::string&>();
    checkText(key, text, maxBytes);
    return text;
}

std::string JsonBody::takeText(const char* key, std::size_t maxBytes) {
    const Json& value = member(key);
    if (!value.is_string()) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" must be text.");
    }
    std::string text = std::move(_json[key].get_ref<std::string&>());
    checkText(key, text, maxBytes);
    return text;
}

qint64 JsonBody::integer(const char* key) const {
    const Json& value = member(key);
    if (!value.is_number_integer()) {
        throw ApiError::invalidRequest(std::string("The member \"") + key +
                                       "\" must be an integer.");
    }
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" is too large.");
    }
    return value.get<qint64>();
}

}  // namespace nimbral::server
