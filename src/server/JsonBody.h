// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QtGlobal>

#include "core/json/Json.h"

#include <optional>
#include <string>

namespace nimbral::server {

// A request body: a JSON object whose members are read with their required types. Any other
// shape is refused with 400 "INVALID_REQUEST" naming the member, never quoting the value. Read
// with the project's strict reader: a vault upload of hundreds of megabytes reads at memory speed,
// and nesting is bounded.
class JsonBody {
public:
    // An empty body reads as an empty object.
    static JsonBody parse(const QByteArray& body);

    // Required text of at most maxBytes UTF-8 bytes, without NUL characters.
    std::string text(const char* key, std::size_t maxBytes) const;
    // The same, moved out of the body: for the one member that may be hundreds of megabytes.
    std::string takeText(const char* key, std::size_t maxBytes);
    // Required integer (a JSON number without fraction).
    qint64 integer(const char* key) const;

private:
    explicit JsonBody(Json json);
    const Json& member(const char* key) const;
    static void checkText(const char* key, const std::string& value, std::size_t maxBytes);

    Json _json;
};

}  // namespace nimbral::server
