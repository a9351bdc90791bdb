// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Standard Base64 (alphabet with + and /, padded with =) for data that is not secret, such as
// ciphertext and nonces. Table-driven, so it runs at memory speed on a vault's ciphertext;
// secrets go through libsodium's constant-time codec instead (SecretCodec.h). Decoding accepts
// exactly what libsodium's decoder accepts for the padded variant: length a multiple of four,
// padding only at the end, unused bits zero, no whitespace.
namespace nimbral::base64 {

std::string encode(QByteArrayView bytes);

// The encoded length of size bytes.
constexpr std::size_t encodedSize(std::size_t size) {
    return (size + 2) / 3 * 4;
}

// Encodes into out, which must hold encodedSize(bytes.size()) characters.
void encodeInto(QByteArrayView bytes, char* out);

// Throws FormatException on anything but canonical padded Base64.
QByteArray decode(std::string_view text);

// The decoded length of text, or -1 when its length or padding cannot be valid.
qsizetype decodedSize(std::string_view text);

// Decodes into out, which must hold decodedSize(text) bytes; throws FormatException.
void decodeInto(std::string_view text, char* out);

// The same, pieceSize characters of text at a time (rounded down to whole groups of four):
// after each piece, done is called with it, so that a caller can let go of the text behind the
// decoder. Accepts and refuses exactly what decodeInto does.
void decodeInto(std::string_view text, char* out, std::size_t pieceSize,
                const std::function<void(std::string_view)>& done);

}  // namespace nimbral::base64
