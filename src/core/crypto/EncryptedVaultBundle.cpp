// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/EncryptedVaultBundle.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/JsonFields.h"
#include "core/json/JsonPullReader.h"
#include "core/json/LargeBuffers.h"
#include "core/models/RecordJson.h"

#include <stdexcept>
#include <string>
#include <type_traits>

namespace nimbral {

namespace {

// A vault ciphertext shorter than this is copied as any string: leaving it is not worth it.
constexpr qsizetype kLeftCiphertextBytes = 4096;

bool sameObject(const EncryptedVaultBundle::Object& a, const EncryptedVaultBundle::Object& b) {
    if (a == b) {
        return true;
    }
    return a != nullptr && b != nullptr && *a == *b;
}

// Writes any JSON value; strings go through the writer's escaping, which runs at memory speed
// on the ciphertext, where nlohmann's dump needs seconds.
void writeValue(CompactJsonWriter& writer, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object:
            writer.beginObject();
            for (const auto& [key, member] : value.items()) {
                writer.key(key);
                writeValue(writer, member);
            }
            writer.endObject();
            return;
        case Json::value_t::array:
            writer.beginArray();
            for (const Json& element : value) {
                writeValue(writer, element);
            }
            writer.endArray();
            return;
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            writer.textUtf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
            return;
        }
        default: {
            const std::string text = value.dump();
            writer.rawValue(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
        }
    }
}

// Bytes of the strings directly inside an object, which is where a package keeps its bulk.
qsizetype stringBytes(const EncryptedVaultBundle::Object& object) {
    qsizetype total = 0;
    if (object != nullptr && object->is_object()) {
        for (const auto& member : *object) {
            if (member.is_string()) {
                total += static_cast<qsizetype>(member.get_ref<const std::string&>().size());
            }
        }
    }
    return total;
}

const Json& requiredPackage(const EncryptedVaultBundle::Object& object, const char* key) {
    if (object == nullptr) {
        throw std::logic_error(std::string("EncryptedVaultBundle without ") + key);
    }
    return *object;
}

template <typename JsonRef>
EncryptedVaultBundle read(JsonRef&& json) {
    json::requireObject(json, "bundle");
    EncryptedVaultBundle bundle;
    bundle.version = json::requiredInteger(json, "version");
    bundle.model = json::requiredText(json, "model");
    bundle.cipher = json::requiredText(json, "cipher");
    // Type checks first, so that nothing is moved out of json when the read fails.
    json::optionalObject(json, "kdf");
    json::requiredObject(json, "vault");
    json::requiredObject(json, "masterPackage");
    json::optionalObject(json, "recoveryPackage");
    bundle.updatedAt = json::requiredTime(json, "updatedAt");

    auto take = [&json](const char* key) -> EncryptedVaultBundle::Object {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            return nullptr;
        }
        if constexpr (std::is_const_v<std::remove_reference_t<JsonRef>>) {
            return EncryptedVaultBundle::makeObject(*it);
        } else {
            return EncryptedVaultBundle::makeObject(std::move(*it));
        }
    };
    bundle.kdf = take("kdf");
    bundle.vault = take("vault");
    bundle.masterPackage = take("masterPackage");
    bundle.recoveryPackage = take("recoveryPackage");
    return bundle;
}

// The bundle's JSON; with writeCiphertext, the vault package's "ciphertext" is what it writes.
void writeBundle(const EncryptedVaultBundle& bundle, CompactJsonWriter& writer,
                 const std::function<void(CompactJsonWriter&)>* writeCiphertext) {
    const Json& vaultObject = requiredPackage(bundle.vault, "vault");
    const Json& masterObject = requiredPackage(bundle.masterPackage, "masterPackage");
    writer.beginObject();
    writer.key("version");
    writer.integer(bundle.version);
    writer.key("model");
    writer.text(bundle.model);
    writer.key("cipher");
    writer.text(bundle.cipher);
    if (bundle.kdf != nullptr) {
        writer.key("kdf");
        writeValue(writer, *bundle.kdf);
    }
    writer.key("vault");
    if (writeCiphertext != nullptr) {
        writer.beginObject();
        for (const auto& [key, member] : vaultObject.items()) {
            writer.key(key);
            if (key == "ciphertext") {
                (*writeCiphertext)(writer);
            } else {
                writeValue(writer, member);
            }
        }
        writer.endObject();
    } else {
        writeValue(writer, vaultObject);
    }
    writer.key("masterPackage");
    writeValue(writer, masterObject);
    writer.key("recoveryPackage");
    if (bundle.recoveryPackage != nullptr) {
        writeValue(writer, *bundle.recoveryPackage);
    } else {
        writer.null();
    }
    writer.key("updatedAt");
    const std::string time = bundle.updatedAt.toIsoString();
    writer.textUtf8(QByteArrayView(time.data(), static_cast<qsizetype>(time.size())));
    writer.endObject();
}

}  // namespace

bool EncryptedVaultBundle::operator==(const EncryptedVaultBundle& other) const {
    return version == other.version && model == other.model && cipher == other.cipher &&
           sameObject(kdf, other.kdf) && sameObject(vault, other.vault) &&
           sameObject(masterPackage, other.masterPackage) &&
           sameObject(recoveryPackage, other.recoveryPackage) && updatedAt == other.updatedAt;
}

EncryptedVaultBundle::Object EncryptedVaultBundle::makeObject(Json object) {
    return std::make_shared<const Json>(std::move(object));
}

void EncryptedVaultBundle::writeJson(CompactJsonWriter& writer) const {
    writeBundle(*this, writer, nullptr);
}

void EncryptedVaultBundle::writeJson(CompactJsonWriter& writer,
                                     QByteArrayView vaultCiphertext) const {
    writeJson(writer, [vaultCiphertext](CompactJsonWriter& out) { out.base64(vaultCiphertext); });
}

void EncryptedVaultBundle::writeJson(
    CompactJsonWriter& writer,
    const std::function<void(CompactJsonWriter&)>& writeCiphertext) const {
    writeBundle(*this, writer, &writeCiphertext);
}

QByteArray EncryptedVaultBundle::toJsonText() const {
    QByteArray text;
    largebuffers::reserve(text, jsonTextSizeBound());
    CompactJsonWriter writer(text);
    writeJson(writer);
    return text;
}

qsizetype EncryptedVaultBundle::jsonTextSizeBound() const {
    return 1024 + stringBytes(vault) + stringBytes(masterPackage) + stringBytes(recoveryPackage) +
           stringBytes(kdf);
}

Json EncryptedVaultBundle::toJson() const {
    return BulkJsonParser::parse(toJsonText());
}

EncryptedVaultBundle EncryptedVaultBundle::fromJson(const Json& json) {
    return read(json);
}

EncryptedVaultBundle EncryptedVaultBundle::fromJson(Json&& json) {
    return read(std::move(json));
}

EncryptedVaultBundle EncryptedVaultBundle::fromJsonText(QByteArrayView utf8) {
    return fromJson(BulkJsonParser::parse(utf8));
}

EncryptedVaultBundle EncryptedVaultBundle::fromJsonTextLeavingCiphertext(
    QByteArrayView utf8, std::optional<QByteArrayView>& ciphertextText,
    const largebuffers::CopyBytes& copy) {
    ciphertextText.reset();
    JsonPullReader reader(utf8);
    reader.deferStrings("ciphertext", kLeftCiphertextBytes);
    if (copy) {
        reader.scanCopies(copy);
    }
    Json json = reader.readValue();
    reader.endDocument();
    // Only the vault's own ciphertext is left where it is: a key package's, however long, is
    // read as written, so that it fails to open exactly as it would have.
    for (const char* key : {"masterPackage", "recoveryPackage"}) {
        if (!json.is_object()) {
            break;
        }
        const auto package = json.find(key);
        if (package == json.end() || !package->is_object()) {
            continue;
        }
        const auto text = package->find("ciphertext");
        if (text == package->end() || !text->is_string()) {
            continue;
        }
        if (const std::optional<QByteArrayView> left =
                reader.deferred(text->get_ref<const std::string&>())) {
            *text = std::string(left->data(), std::size_t(left->size()));
        }
    }
    EncryptedVaultBundle bundle = fromJson(std::move(json));
    const Json& package = *bundle.vault;
    if (!package.is_object()) {
        return bundle;
    }
    const auto text = package.find("ciphertext");
    if (text == package.end() || !text->is_string()) {
        return bundle;
    }
    const std::string& value = text->get_ref<const std::string&>();
    ciphertextText =
        reader.deferred(value).value_or(QByteArrayView(value.data(), qsizetype(value.size())));
    return bundle;
}

}  // namespace nimbral
