#include "server/JsonBody.h"

#include "server/ApiError.h"

#include <utility>

namespace nimbral::server {

JsonBody::JsonBody(nlohmann::json json) : _json(std::move(json)) {}

JsonBody JsonBody::parse(const QByteArray& body) {
    if (body.isEmpty()) {
        return JsonBody(nlohmann::json::object());
    }
    nlohmann::json json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr,
                                                /*allow_exceptions=*/false);
    if (!json.is_object()) {
        throw ApiError::invalidRequest("The request body must be a JSON object.");
    }
    return JsonBody(std::move(json));
}

const nlohmann::json& JsonBody::member(const char* key) const {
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
    const nlohmann::json& value = member(key);
    if (!value.is_string()) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" must be text.");
    }
    const auto& text = value.get_ref<const std::string&>();
    checkText(key, text, maxBytes);
    return text;
}

std::string JsonBody::takeText(const char* key, std::size_t maxBytes) {
    const nlohmann::json& value = member(key);
    if (!value.is_string()) {
        throw ApiError::invalidRequest(std::string("The member \"") + key + "\" must be text.");
    }
    std::string text = std::move(_json[key].get_ref<std::string&>());
    checkText(key, text, maxBytes);
    return text;
}

qint64 JsonBody::integer(const char* key) const {
    const nlohmann::json& value = member(key);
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

void appendJsonString(QByteArray& out, const QByteArray& text) {
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    const char* run = text.constData();
    const char* const end = run + text.size();
    for (const char* p = run; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(run, p - run);
        run = p + 1;
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\f':
                out.append("\\f");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out.append(run, end - run);
    out.append('"');
}

}  // namespace nimbral::server
