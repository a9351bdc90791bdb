// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reading members of JSON objects by the records' rules: "required" means present with the
// right JSON type; "optional" means absent or null gives the default. A value of the wrong type
// is an error in both cases. Errors are FormatException naming the key.
namespace nimbral::json {

const Json& requireObject(const Json& value, const char* what);

// The member, which must be present (null counts as present).
const Json& requiredMember(const Json& object, const char* key);
// The member under key holds another JSON type than expected (a phrase such as "text").
[[noreturn]] void wrongType(const char* key, const char* expected);
// The required member key is absent.
[[noreturn]] void missingMember(const char* key);
// The value of the member key as a 64-bit integer; any other number or type fails.
qint64 integerValue(const Json& value, const char* key);

// The member, or nullptr when the key is absent or its value is null.
const Json* optionalMember(const Json& object, const char* key);

QString requiredText(const Json& object, const char* key);
QString optionalText(const Json& object, const char* key, const QString& fallback = {});
// The member's text, none when the key is absent; any other type, null included, fails.
std::optional<QString> textIfPresent(const Json& object, const char* key);
// Text kept as its UTF-8 bytes (for ASCII payloads such as Base64).
QByteArray optionalBytes(const Json& object, const char* key);
bool optionalFlag(const Json& object, const char* key, bool fallback);
qint64 requiredInteger(const Json& object, const char* key);
qint64 optionalInteger(const Json& object, const char* key, qint64 fallback);
// An array whose elements must all be objects; empty when absent.
const Json* optionalObjectArray(const Json& object, const char* key);
const Json& requiredObject(const Json& object, const char* key);
const Json* optionalObject(const Json& object, const char* key);

QString toQString(const Json& text);
std::string toStdString(const QString& text);

// Parses UTF-8 JSON text; invalid JSON or invalid UTF-8 throws FormatException.
Json parse(QByteArrayView utf8);

}  // namespace nimbral::json
