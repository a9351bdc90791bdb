// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/CompactJsonWriter.h"
#include "core/json/Json.h"
#include "core/json/JsonFields.h"
#include "core/json/PulledObject.h"
#include "core/models/Timestamp.h"

#include <QByteArray>

namespace nimbral::json {

// A member holding a time text (Timestamp::parse), "required" and "optional" as in JsonFields.h.
Timestamp requiredTime(const Json& object, const char* key);
Timestamp optionalTime(const Json& object, const char* key, Timestamp fallback);
Timestamp requiredTime(const PulledObject& object, const char* key);
Timestamp optionalTime(const PulledObject& object, const char* key, Timestamp fallback);

}  // namespace nimbral::json

namespace nimbral::detail {

// The DOM form of a record is read back from its compact text, so that key order and escaping
// are decided in one place: the record's writeJson.
template <typename Record>
Json toJsonViaText(const Record& record) {
    QByteArray text;
    CompactJsonWriter writer(text);
    record.writeJson(writer);
    return json::parse(text);
}

// Object is a document or a PulledObject; the records are read from its elements alike.
template <typename Record, typename Object>
QList<Record> readObjectArray(const Object& object, const char* key) {
    QList<Record> result;
    if (const auto* array = json::optionalObjectArray(object, key)) {
        result.reserve(static_cast<qsizetype>(array->size()));
        for (const auto& element : *array) {
            result.append(Record::fromJson(element));
        }
    }
    return result;
}

template <typename Record>
void writeArray(CompactJsonWriter& writer, const char* key, const QList<Record>& records) {
    writer.key(key);
    writer.beginArray();
    for (const Record& record : records) {
        record.writeJson(writer);
    }
    writer.endArray();
}

inline void writeTime(CompactJsonWriter& writer, const char* key, const Timestamp& time) {
    writer.key(key);
    const std::string text = time.toIsoString();
    writer.textUtf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace nimbral::detail
