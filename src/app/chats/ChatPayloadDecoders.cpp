// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatPayloadDecoders.h"

#include "core/json/Base64Codec.h"
#include "core/json/BulkJsonParser.h"
#include "core/json/JsonFields.h"

#include <QStringDecoder>

#include <exception>
#include <stdexcept>
#include <string>

namespace nimbral {

namespace {

constexpr const char* sealedBoxAlgorithm = "x25519-sealed-box";

std::optional<Timestamp> lenientTime(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    try {
        return Timestamp::parse(text->trimmed());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The bytes as UTF-8 text; none when they are not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// A member read as text for the signature: "" when absent or of another type.
QString textOrEmpty(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}

std::optional<ChatPayloadSignature> signatureOf(const Json& object) {
    if (!object.contains("senderKey") && !object.contains("recipientKey") &&
        !object.contains("auth")) {
        return std::nullopt;
    }
    return ChatPayloadSignature{.senderKey = textOrEmpty(object, "senderKey"),
                                .recipientKey = textOrEmpty(object, "recipientKey"),
                                .authenticator = textOrEmpty(object, "auth"),
                                .sentAtText = textOrEmpty(object, "sentAt")};
}

}  // namespace

std::optional<QString> _decodeEncryptedChatEnvelope(const QString& text) {
    try {
        const Json value = BulkJsonParser::parse(text.toUtf8());
        if (!value.is_object()) {
            return std::nullopt;
        }
        const auto version = value.find("version");
        const auto alg = value.find("alg");
        const auto ciphertext = value.find("ciphertext");
        if (version == value.end() || !version->is_number() || *version != 2 ||
            alg == value.end() || !alg->is_string() || *alg != sealedBoxAlgorithm ||
            ciphertext == value.end() || !ciphertext->is_string()) {
            return std::nullopt;
        }
        const QString trimmed = QString::fromStdString(ciphertext->get<std::string>()).trimmed();
        if (trimmed.isEmpty()) {
            return std::nullopt;
        }
        return trimmed;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<DecodedChatPayload> _decodePlainChatPayload(const QString& text) {
    try {
        const Json value = BulkJsonParser::parse(text.toUtf8());
        if (!value.is_object()) {
            throw std::invalid_argument("not an object");
        }
        const std::optional<QString> body = json::textIfPresent(value, "text");
        const std::optional<QString> sentAt = json::textIfPresent(value, "sentAt");
        if (!body || body->trimmed().isEmpty()) {
            return std::nullopt;
        }
        return DecodedChatPayload{
            .text = *body, .sentAt = lenientTime(sentAt), .signature = signatureOf(value)};
    } catch (const std::exception&) {
        // Not a payload object: the text itself is the message.
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return DecodedChatPayload{.text = trimmed, .sentAt = std::nullopt};
}

std::optional<DecodedChatPayload> _decodeLegacyChatPayload(const QString& text) {
    std::optional<QString> decoded;
    try {
        decoded = strictUtf8(base64::decode(text.toStdString()));
    } catch (const std::exception&) {
        // Not Base64: read the text as it is.
    }
    return _decodePlainChatPayload(decoded ? *decoded : text);
}

}  // namespace nimbral
