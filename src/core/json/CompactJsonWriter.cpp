// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/CompactJsonWriter.h"

#include "core/json/Base64Codec.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace nimbral {

namespace {

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

qsizetype jsonPlainPrefix(const char* data, qsizetype size, bool asciiOnly) {
    qsizetype done = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time where every x86-64 processor can: a file's Base64 is hundreds of
    // megabytes, scanned when it is read and again when it is written.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Bytes below 0x20, compared signed after flipping the top bit (SSE2 has no unsigned compare).
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i controlBound = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    while (size - done >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + done));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmplt_epi8(_mm_xor_si128(bytes, flip), controlBound));
        int mask = _mm_movemask_epi8(special);
        if (asciiOnly) {
            mask |= _mm_movemask_epi8(bytes);
        }
        if (mask != 0) {
            return done + __builtin_ctz(static_cast<unsigned>(mask));
        }
        done += 16;
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t highMask = asciiOnly ? kHigh : 0;
    while (size - done >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + done, 8);
        // Per byte: below 0x20, equal to '"', equal to '\\' (exact for "any byte", which is
        // all that is asked here).
        const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;
        const std::uint64_t quote = word ^ (kOnes * '"');
        const std::uint64_t backslash = word ^ (kOnes * '\\');
        const std::uint64_t special = control | ((quote - kOnes) & ~quote & kHigh) |
                                      ((backslash - kOnes) & ~backslash & kHigh) |
                                      (word & highMask);
        if (special != 0) {
            break;
        }
        done += 8;
    }
    return done;
}

void appendJsonEscaped(QByteArray& out, QByteArrayView utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* data = utf8.data();
    const qsizetype size = utf8.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
        i += jsonPlainPrefix(data + i, size - i, false);
        if (i >= size) {
            break;
        }
        const auto c = static_cast<unsigned char>(data[i]);
        if (!needsEscape(c)) {
            continue;
        }
        out.append(data + runStart, i - runStart);
        runStart = i + 1;
        switch (c) {
            case '"':
                out.append("\\\"", 2);
                break;
            case '\\':
                out.append("\\\\", 2);
                break;
            case '\b':
                out.append("\\b", 2);
                break;
            case '\f':
                out.append("\\f", 2);
                break;
            case '\n':
                out.append("\\n", 2);
                break;
            case '\r':
                out.append("\\r", 2);
                break;
            case '\t':
                out.append("\\t", 2);
                break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escaped, 6);
            }
        }
    }
    out.append(data + runStart, size - runStart);
}

void CompactJsonWriter::flush() {
    if (_sink && !_out.isEmpty()) {
        _sink(_out);
        _out.resize(0);
    }
}

void CompactJsonWriter::finish() {
    flush();
}

void CompactJsonWriter::beforeValue() {
    if (_sink && _out.size() >= _chunkBytes) {
        flush();
    }
    if (_needsComma) {
        _out.append(',');
    }
    _needsComma = true;
}

void CompactJsonWriter::beginObject() {
    beforeValue();
    _out.append('{');
    _needsComma = false;
}

void CompactJsonWriter::endObject() {
    _out.append('}');
    _needsComma = true;
}

void CompactJsonWriter::beginArray() {
    beforeValue();
    _out.append('[');
    _needsComma = false;
}

void CompactJsonWriter::endArray() {
    _out.append(']');
    _needsComma = true;
}

void CompactJsonWriter::key(std::string_view name) {
    beforeValue();
    _out.append('"');
    appendJsonEscaped(_out, QByteArrayView(name.data(), static_cast<qsizetype>(name.size())));
    _out.append("\":", 2);
    _needsComma = false;
}

void CompactJsonWriter::text(const QString& value) {
    textUtf8(value.toUtf8());
}

void CompactJsonWriter::textUtf8(QByteArrayView value) {
    beforeValue();
    _out.append('"');
    if (_sink && value.size() > _chunkBytes) {
        // Escaping decides byte by byte (a multi-byte character is never escaped), so the text
        // can be cut anywhere.
        for (qsizetype done = 0; done < value.size(); done += _chunkBytes) {
            appendJsonEscaped(_out, value.sliced(done, qMin(_chunkBytes, value.size() - done)));
            flush();
        }
    } else {
        appendJsonEscaped(_out, value);
    }
    _out.append('"');
}

void CompactJsonWriter::flag(bool value) {
    beforeValue();
    _out.append(value ? QByteArrayView("true") : QByteArrayView("false"));
}

void CompactJsonWriter::integer(qint64 value) {
    beforeValue();
    _out.append(QByteArray::number(value));
}

void CompactJsonWriter::null() {
    beforeValue();
    _out.append("null", 4);
}

void CompactJsonWriter::base64(QByteArrayView bytes) {
    beginBase64();
    base64Part(bytes);
    endBase64();
}

void CompactJsonWriter::beginBase64() {
    beforeValue();
    _out.append('"');
    _base64CarrySize = 0;
}

void CompactJsonWriter::base64Part(QByteArrayView bytes) {
    if (bytes.isEmpty()) {
        // An empty view may have no data at all, which memcpy must not be given.
        return;
    }
    const auto encode = [this](QByteArrayView group) {
        const qsizetype used = _out.size();
        _out.resize(used + static_cast<qsizetype>(base64::encodedSize(std::size_t(group.size()))));
        base64::encodeInto(group, _out.data() + used);
    };
    if (_base64CarrySize > 0) {
        // Completes the group the last piece left open.
        const qsizetype taken = qMin<qsizetype>(3 - _base64CarrySize, bytes.size());
        std::memcpy(_base64Carry + _base64CarrySize, bytes.data(), std::size_t(taken));
        _base64CarrySize += taken;
        bytes = bytes.sliced(taken);
        if (_base64CarrySize < 3) {
            return;
        }
        encode(QByteArrayView(_base64Carry, 3));
        _base64CarrySize = 0;
    }
    const qsizetype whole = bytes.size() - bytes.size() % 3;
    // Whole groups of three bytes per piece, so that only the last piece carries padding.
    const qsizetype piece =
        _sink ? qMax<qsizetype>(3, _chunkBytes / 4 * 3) : qMax<qsizetype>(3, whole);
    for (qsizetype done = 0; done < whole; done += piece) {
        encode(bytes.sliced(done, qMin(piece, whole - done)));
        if (_sink && _out.size() >= _chunkBytes) {
            flush();
        }
    }
    _base64CarrySize = bytes.size() - whole;
    std::memcpy(_base64Carry, bytes.data() + whole, std::size_t(_base64CarrySize));
}

void CompactJsonWriter::endBase64() {
    if (_base64CarrySize > 0) {
        const qsizetype used = _out.size();
        _out.resize(used + 4);
        base64::encodeInto(QByteArrayView(_base64Carry, _base64CarrySize), _out.data() + used);
        _base64CarrySize = 0;
    }
    _out.append('"');
}

void CompactJsonWriter::rawValue(QByteArrayView json) {
    beforeValue();
    _out.append(json);
}

}  // namespace nimbral
