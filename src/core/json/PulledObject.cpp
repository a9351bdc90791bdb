// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/PulledObject.h"

#include "core/json/JsonFields.h"
#include "core/json/JsonPullReader.h"
#include "core/json/LargeBuffers.h"

#include <algorithm>
#include <utility>

namespace nimbral {

PulledObject PulledObject::read(JsonPullReader& reader, const Release& release) {
    PulledObject object(release);
    // A record's few members; more only grow it.
    object._members.reserve(12);
    reader.beginObject();
    std::string key;
    while (reader.nextMember(key)) {
        const auto found = std::find_if(object._members.begin(), object._members.end(),
                                        [&key](const auto& member) { return member.first == key; });
        Value* value = nullptr;
        if (found != object._members.end()) {
            // A repeated key keeps its last value, as in a document.
            object.releaseValue(found->second);
            found->second = Value();
            value = &found->second;
        } else {
            value = &object._members.emplace_back(key, Value()).second;
        }
        const char next = reader.peek();
        if (next == '"') {
            value->kind = Value::Kind::Text;
            value->owned = !reader.readString(value->inInput, value->ownText);
        } else if (next == '[') {
            object.readArray(reader, *value);
        } else {
            value->other = reader.readValue();
        }
    }
    return object;
}

void PulledObject::readArray(JsonPullReader& reader, Value& value) {
    value.kind = Value::Kind::Objects;
    reader.beginArray();
    while (reader.nextElement()) {
        if (value.kind == Value::Kind::Objects && reader.peek() == '{') {
            value.objects.push_back(read(reader, *_release));
            continue;
        }
        // Judged as a whole by the rules; the elements themselves are not needed.
        value.kind = Value::Kind::NotAllObjects;
        value.objects.clear();
        Json skipped = reader.readValue();
        if (*_release) {
            (*_release)(skipped);
        }
    }
}

const PulledObject::Value* PulledObject::find(std::string_view key) const {
    for (const auto& [name, value] : _members) {
        if (name == key) {
            return &value;
        }
    }
    return nullptr;
}

void PulledObject::releaseValue(Value& value) const {
    if (!*_release) {
        return;
    }
    if (value.owned) {
        // The document takes the text's own buffer, so the release reaches the bytes read.
        Json text = std::move(value.ownText);
        (*_release)(text);
    } else if (value.kind == Value::Kind::Other) {
        (*_release)(value.other);
    }
}

void PulledObject::releaseAll() {
    for (auto& member : _members) {
        releaseValue(member.second);
    }
    _members.clear();
}

PulledObject::~PulledObject() {
    releaseAll();
}

PulledObject::PulledObject(PulledObject&& other) noexcept
    : _release(other._release), _members(std::move(other._members)) {
    other._members.clear();
}

PulledObject& PulledObject::operator=(PulledObject&& other) noexcept {
    if (this != &other) {
        releaseAll();
        _release = other._release;
        _members = std::move(other._members);
        other._members.clear();
    }
    return *this;
}

}  // namespace nimbral

namespace nimbral::json {

namespace {

QString textValue(const PulledObject::Value& value, const char* key) {
    if (value.kind != PulledObject::Value::Kind::Text) {
        wrongType(key, "text");
    }
    const std::string_view text = value.text();
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

const PulledObject& requireObject(const PulledObject& object, const char*) {
    return object;
}

const PulledObject::Value& requiredMember(const PulledObject& object, const char* key) {
    const PulledObject::Value* value = object.find(key);
    if (value == nullptr) {
        missingMember(key);
    }
    return *value;
}

const PulledObject::Value* optionalMember(const PulledObject& object, const char* key) {
    const PulledObject::Value* value = object.find(key);
    return value == nullptr || value->isNull() ? nullptr : value;
}

QString requiredText(const PulledObject& object, const char* key) {
    return textValue(requiredMember(object, key), key);
}

QString optionalText(const PulledObject& object, const char* key, const QString& fallback) {
    const PulledObject::Value* value = optionalMember(object, key);
    return value == nullptr ? fallback : textValue(*value, key);
}

QByteArray optionalBytes(const PulledObject& object, const char* key) {
    const PulledObject::Value* value = optionalMember(object, key);
    if (value == nullptr) {
        return {};
    }
    if (value->kind != PulledObject::Value::Kind::Text) {
        wrongType(key, "text");
    }
    const std::string_view text = value->text();
    return largebuffers::copy(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

bool optionalFlag(const PulledObject& object, const char* key, bool fallback) {
    const PulledObject::Value* value = optionalMember(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (value->kind != PulledObject::Value::Kind::Other || !value->other.is_boolean()) {
        wrongType(key, "a flag");
    }
    return value->other.get<bool>();
}

qint64 optionalInteger(const PulledObject& object, const char* key, qint64 fallback) {
    const PulledObject::Value* value = optionalMember(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (value->kind != PulledObject::Value::Kind::Other) {
        wrongType(key, "an integer");
    }
    return integerValue(value->other, key);
}

const std::vector<PulledObject>* optionalObjectArray(const PulledObject& object, const char* key) {
    const PulledObject::Value* value = optionalMember(object, key);
    if (value == nullptr) {
        return nullptr;
    }
    switch (value->kind) {
        case PulledObject::Value::Kind::Objects:
            return &value->objects;
        case PulledObject::Value::Kind::NotAllObjects:
            wrongType(key, "an array of objects");
        default:
            wrongType(key, "an array");
    }
}

}  // namespace nimbral::json
