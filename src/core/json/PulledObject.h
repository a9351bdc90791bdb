// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbral {

class JsonPullReader;

// One JSON object read from a JsonPullReader without building a document of it: a string value
// stays where it is in the input unless it has escapes, an array of objects is read the same way,
// and only the other values (numbers, flags, null, other arrays and objects) become documents.
// Reading a vault's many small records this way spares an allocation for nearly every value.
// What the object copied out of the input (unescaped texts, documents) is handed to release when
// it goes, as a document, so that the caller can wipe it.
class PulledObject {
public:
    using Release = std::function<void(Json&)>;

    struct Value {
        enum class Kind { Text, Objects, NotAllObjects, Other };
        Kind kind = Kind::Other;
        // Text: where the text stands in the input, unless it was unescaped into ownText.
        std::string_view inInput;
        bool owned = false;
        std::string ownText;
        // Objects: the array's elements.
        std::vector<PulledObject> objects;
        // Other: the value itself.
        Json other;

        std::string_view text() const { return owned ? std::string_view(ownText) : inInput; }
        bool isNull() const { return kind == Kind::Other && other.is_null(); }
    };

    // Reads the object the reader is positioned before. The input must outlive the object, and
    // release (which may be empty) the reading.
    static PulledObject read(JsonPullReader& reader, const Release& release);

    // The value of key, the last one where the key is repeated; nullptr when it is absent.
    const Value* find(std::string_view key) const;

    ~PulledObject();
    PulledObject(PulledObject&& other) noexcept;
    PulledObject& operator=(PulledObject&& other) noexcept;
    PulledObject(const PulledObject&) = delete;
    PulledObject& operator=(const PulledObject&) = delete;

private:
    explicit PulledObject(const Release& release) : _release(&release) {}
    void readArray(JsonPullReader& reader, Value& value);
    void releaseValue(Value& value) const;
    void releaseAll();

    const Release* _release;
    std::vector<std::pair<std::string, Value>> _members;
};

}  // namespace nimbral

// Members of a pulled object by the records' rules, as JsonFields.h reads them from a document:
// the same types, the same defaults and the same failures.
namespace nimbral::json {

const PulledObject& requireObject(const PulledObject& object, const char* what);
const PulledObject::Value& requiredMember(const PulledObject& object, const char* key);
// The member, or nullptr when the key is absent or its value is null.
const PulledObject::Value* optionalMember(const PulledObject& object, const char* key);

QString requiredText(const PulledObject& object, const char* key);
QString optionalText(const PulledObject& object, const char* key, const QString& fallback = {});
QByteArray optionalBytes(const PulledObject& object, const char* key);
bool optionalFlag(const PulledObject& object, const char* key, bool fallback);
qint64 optionalInteger(const PulledObject& object, const char* key, qint64 fallback);
const std::vector<PulledObject>* optionalObjectArray(const PulledObject& object, const char* key);

}  // namespace nimbral::json
