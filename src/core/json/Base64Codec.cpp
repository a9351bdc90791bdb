// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/Base64Codec.h"

#include "core/json/FormatException.h"
#include "core/json/LargeBuffers.h"

#include <array>
#include <cstdint>

namespace nimbral::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table) {
        value = kInvalid;
    }
    for (std::uint8_t i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = makeDecodeTable();

[[noreturn]] void invalid() {
    throw FormatException("invalid Base64");
}

std::uint8_t sextet(char c) {
    const std::uint8_t value = kDecode[static_cast<unsigned char>(c)];
    if (value == kInvalid) {
        invalid();
    }
    return value;
}

}  // namespace

std::string encode(QByteArrayView bytes) {
    std::string out(encodedSize(static_cast<std::size_t>(bytes.size())), '\0');
    encodeInto(bytes, out.data());
    return out;
}

void encodeInto(QByteArrayView bytes, char* o) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t v =
            (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = kAlphabet[(v >> 6) & 0x3F];
        *o++ = kAlphabet[v & 0x3F];
    }
    if (const std::size_t rest = size - i; rest > 0) {
        const std::uint32_t v =
            (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 0x3F];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
        *o++ = '=';
    }
}

qsizetype decodedSize(std::string_view text) {
    const std::size_t size = text.size();
    if (size % 4 != 0) {
        return -1;
    }
    if (size == 0) {
        return 0;
    }
    std::size_t padding = 0;
    if (text[size - 1] == '=') {
        padding = text[size - 2] == '=' ? 2 : 1;
    }
    return static_cast<qsizetype>(size / 4 * 3 - padding);
}

void decodeInto(std::string_view text, char* out) {
    const qsizetype outSize = decodedSize(text);
    if (outSize < 0) {
        invalid();
    }
    if (text.empty()) {
        return;
    }
    const char* in = text.data();
    const std::size_t fullGroups = text.size() / 4 - 1;
    auto* o = reinterpret_cast<unsigned char*>(out);
    for (std::size_t g = 0; g < fullGroups; ++g, in += 4) {
        const std::uint8_t a = kDecode[static_cast<unsigned char>(in[0])];
        const std::uint8_t b = kDecode[static_cast<unsigned char>(in[1])];
        const std::uint8_t c = kDecode[static_cast<unsigned char>(in[2])];
        const std::uint8_t d = kDecode[static_cast<unsigned char>(in[3])];
        if ((a | b | c | d) & 0xC0) {  // only kInvalid has the high bits set
            invalid();
        }
        const std::uint32_t v =
            (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        *o++ = static_cast<unsigned char>(v >> 16);
        *o++ = static_cast<unsigned char>(v >> 8);
        *o++ = static_cast<unsigned char>(v);
    }
    // The last group may carry one or two padding characters, and then its unused bits must
    // be zero so that every byte string has exactly one encoding.
    const std::uint32_t a = sextet(in[0]);
    const std::uint32_t b = sextet(in[1]);
    if (in[2] == '=') {
        if (in[3] != '=' || (b & 0x0F) != 0) {
            invalid();
        }
        *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
        return;
    }
    const std::uint32_t c = sextet(in[2]);
    if (in[3] == '=') {
        if ((c & 0x03) != 0) {
            invalid();
        }
        *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
        *o++ = static_cast<unsigned char>((b << 4) | (c >> 2));
        return;
    }
    const std::uint32_t d = sextet(in[3]);
    *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
    *o++ = static_cast<unsigned char>((b << 4) | (c >> 2));
    *o++ = static_cast<unsigned char>((c << 6) | d);
}

void decodeInto(std::string_view text, char* out, std::size_t pieceSize,
                const std::function<void(std::string_view)>& done) {
    if (decodedSize(text) < 0) {
        invalid();
    }
    const std::size_t step = pieceSize < 4 ? 4 : pieceSize / 4 * 4;
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::string_view piece = text.substr(offset, step);
        const bool last = offset + piece.size() == text.size();
        // Padding belongs to the end of the whole text only; decodeInto would take it at the
        // end of any piece.
        if (!last && piece.back() == '=') {
            invalid();
        }
        decodeInto(piece, out + offset / 4 * 3);
        if (done) {
            done(piece);
        }
        offset += piece.size();
    }
}

QByteArray decode(std::string_view text) {
    const qsizetype size = decodedSize(text);
    if (size < 0) {
        invalid();
    }
    QByteArray out = largebuffers::uninitialized(size);
    decodeInto(text, out.data());
    return out;
}

}  // namespace nimbral::base64
