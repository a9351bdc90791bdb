// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/SecretCodec.h"

#include "core/json/Base64Codec.h"
#include "core/json/FormatException.h"

#include <QStringDecoder>

#include <string>
#include <string_view>

namespace nimbral::secret {

namespace {

std::string_view asStringView(QByteArrayView text) {
    return std::string_view(text.data(), static_cast<std::size_t>(text.size()));
}

void decode(const SodiumLibrary& sodium, QByteArrayView text, unsigned char* out,
            std::size_t size) {
    std::size_t written = 0;
    // No characters to ignore and no end pointer: the whole text must be valid Base64.
    if (sodium.api().sodium_base642bin(out, size, text.data(),
                                       static_cast<std::size_t>(text.size()), nullptr, &written,
                                       nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        written != size) {
        throw FormatException("invalid Base64");
    }
}

}  // namespace

QByteArray toBase64(const SodiumLibrary& sodium, QByteArrayView bytes) {
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const std::size_t encodedSize = sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL);
    QByteArray text(static_cast<qsizetype>(encodedSize), Qt::Uninitialized);
    sodium.api().sodium_bin2base64(text.data(), encodedSize,
                                   reinterpret_cast<const unsigned char*>(bytes.data()), size,
                                   sodium_base64_VARIANT_ORIGINAL);
    text.chop(1);  // the terminating NUL
    return text;
}

QByteArray fromBase64(const SodiumLibrary& sodium, QByteArrayView text) {
    const qsizetype size = base64::decodedSize(asStringView(text));
    if (size < 0) {
        throw FormatException("invalid Base64");
    }
    QByteArray bytes(size, Qt::Uninitialized);
    try {
        decode(sodium, text, reinterpret_cast<unsigned char*>(bytes.data()),
               static_cast<std::size_t>(size));
    } catch (...) {
        sodium.wipe(bytes);
        throw;
    }
    return bytes;
}

GuardedBytes fromBase64Guarded(const std::shared_ptr<const SodiumLibrary>& sodium,
                               QByteArrayView text, std::size_t size, const char* what) {
    const qsizetype decodedSize = base64::decodedSize(asStringView(text));
    if (decodedSize < 0) {
        throw FormatException("invalid Base64");
    }
    if (static_cast<std::size_t>(decodedSize) != size) {
        throw FormatException(std::string(what) + " must be " + std::to_string(size) + " bytes");
    }
    GuardedBytes bytes(sodium, size);
    {
        const GuardedBytes::WriteAccess access = bytes.write();
        decode(*sodium, text, access.data(), size);
    }
    return bytes;
}

}  // namespace nimbral::secret

namespace nimbral::secret {

void wipeStrings(const SodiumLibrary& sodium, Json& value) {
    if (value.is_string()) {
        sodium.wipe(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (Json& member : value) {
            wipeStrings(sodium, member);
        }
    }
}

QString decodeUtf8Strict(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw FormatException("invalid UTF-8");
    }
    return text;
}

}  // namespace nimbral::secret
