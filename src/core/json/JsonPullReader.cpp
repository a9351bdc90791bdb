// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/JsonPullReader.h"

#include "core/json/CompactJsonWriter.h"
#include "core/json/FormatException.h"
#include "core/json/LargeBuffers.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nimbral {

namespace {

constexpr int kMaxDepth = 512;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the string whose text continues at from ends: its closing quotation mark (one not
// escaped by a backslash), or end when it has none. from must not be inside an escape.
const char* stringEnd(const char* from, const char* end) {
    const char* quote = from;
    while (true) {
        quote = static_cast<const char*>(std::memchr(quote, '"', std::size_t(end - quote)));
        if (quote == nullptr) {
            return end;
        }
        const char* escapes = quote;
        while (escapes > from && escapes[-1] == '\\') {
            --escapes;
        }
        if ((quote - escapes) % 2 == 0) {
            return quote;
        }
        ++quote;
    }
}

void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// A repeated key keeps its first position and its last value, as with nlohmann's parser.
Json makeObject(std::vector<std::pair<std::string, Json>>&& members) {
    Json object = Json::object();
    auto& map = object.get_ref<Json::object_t&>();
    map.reserve(members.size());
    for (auto& [key, value] : members) {
        const auto found = map.find(key);
        if (found != map.end()) {
            found->second = std::move(value);
        } else {
            map.emplace_back(std::move(key), std::move(value));
        }
    }
    return object;
}

}  // namespace

JsonPullReader::JsonPullReader(QByteArrayView utf8)
    : _p(utf8.data()), _end(utf8.data() + utf8.size()) {
    if (_end - _p >= 3 && static_cast<unsigned char>(_p[0]) == 0xEF &&
        static_cast<unsigned char>(_p[1]) == 0xBB && static_cast<unsigned char>(_p[2]) == 0xBF) {
        _p += 3;
    }
}

void JsonPullReader::deferStrings(std::string key, qsizetype minBytes) {
    _deferKey = std::move(key);
    _deferMin = minBytes;
    // A control character cannot stand unescaped in a JSON string, and the token is random: no
    // string of the input reads as a placeholder.
    quint64 token[2];
    QRandomGenerator::system()->fillRange(token);
    _placeholderPrefix = "\x01" + std::to_string(token[0]) + "-" + std::to_string(token[1]) + ":";
}

std::optional<QByteArrayView> JsonPullReader::deferred(std::string_view value) const {
    if (_placeholderPrefix.empty() || !value.starts_with(_placeholderPrefix)) {
        return std::nullopt;
    }
    const std::string_view number = value.substr(_placeholderPrefix.size());
    std::size_t index = 0;
    for (const char c : number) {
        index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number.empty() || index >= _deferred.size()) {
        return std::nullopt;
    }
    return _deferred[index];
}

void JsonPullReader::fail(const char* what) const {
    throw FormatException(std::string("invalid JSON: ") + what);
}

void JsonPullReader::skipWhitespace() {
    while (_p != _end && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) {
        ++_p;
    }
}

void JsonPullReader::expectLiteral(std::string_view literal) {
    if (static_cast<std::size_t>(_end - _p) < literal.size() ||
        std::string_view(_p, literal.size()) != literal) {
        fail("invalid literal");
    }
    _p += literal.size();
}

bool JsonPullReader::deferrableKey(std::string_view key) const {
    return !_deferKey.empty() && key == _deferKey;
}

char JsonPullReader::peek() {
    skipWhitespace();
    if (_p == _end) {
        fail("unexpected end of input");
    }
    return *_p;
}

void JsonPullReader::open(char bracket, const char* expected) {
    if (peek() != bracket) {
        fail(expected);
    }
    if (static_cast<int>(_first.size()) + 1 > kMaxDepth) {
        fail("nested too deeply");
    }
    ++_p;
    _first.push_back(true);
    _beforeMember = false;
}

bool JsonPullReader::nextItem(char close, const char* expectedSeparator) {
    _beforeMember = false;
    skipWhitespace();
    if (_p != _end && *_p == close) {
        ++_p;
        _first.pop_back();
        return false;
    }
    if (!_first.back()) {
        if (_p == _end) {
            fail("unexpected end of input");
        }
        if (*_p != ',') {
            fail(expectedSeparator);
        }
        ++_p;
    }
    _first.back() = false;
    return true;
}

void JsonPullReader::beginObject() {
    open('{', "expected an object");
}

bool JsonPullReader::nextMember(std::string& key) {
    if (!nextItem('}', "expected ',' or '}'")) {
        return false;
    }
    skipWhitespace();
    if (_p == _end || *_p != '"') {
        fail("expected a key");
    }
    // Into the caller's key, whose buffer a short key fits: a vault has a key per value.
    std::string_view inInput;
    if (scanString(false, inInput, key)) {
        key.assign(inInput);
    }
    skipWhitespace();
    if (_p == _end || *_p != ':') {
        fail("expected ':'");
    }
    ++_p;
    _memberKey = key;
    _beforeMember = true;
    return true;
}

void JsonPullReader::beginArray() {
    open('[', "expected an array");
}

bool JsonPullReader::nextElement() {
    return nextItem(']', "expected ',' or ']'");
}

Json JsonPullReader::readValue() {
    const bool deferrable = _beforeMember && deferrableKey(_memberKey);
    _beforeMember = false;
    return parseValue(static_cast<int>(_first.size()), deferrable);
}

void JsonPullReader::skipValue() {
    (void)readValue();
}

void JsonPullReader::endDocument() {
    if (!_first.empty()) {
        fail("unexpected end of input");
    }
    skipWhitespace();
    if (_p != _end) {
        fail("unexpected text after the value");
    }
}

Json JsonPullReader::parseValue(int depth, bool deferrable) {
    skipWhitespace();
    if (_p == _end) {
        fail("unexpected end of input");
    }
    switch (*_p) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"':
            return Json(parseString(deferrable));
        case 't':
            expectLiteral("true");
            return Json(true);
        case 'f':
            expectLiteral("false");
            return Json(false);
        case 'n':
            expectLiteral("null");
            return Json(nullptr);
        default:
            return parseNumber();
    }
}

Json JsonPullReader::parseObject(int depth) {
    if (depth > kMaxDepth) {
        fail("nested too deeply");
    }
    ++_p;  // {
    skipWhitespace();
    if (_p != _end && *_p == '}') {
        ++_p;
        return Json::object();
    }
    // Collected first and moved in once: the object's members live in a vector whose elements
    // cannot be moved (their keys are const), so growing it while filling it would copy every
    // value read so far, a file's Base64 text among them.
    std::vector<std::pair<std::string, Json>> members;
    while (true) {
        skipWhitespace();
        if (_p == _end || *_p != '"') {
            fail("expected a key");
        }
        std::string key = parseString();
        skipWhitespace();
        if (_p == _end || *_p != ':') {
            fail("expected ':'");
        }
        ++_p;
        const bool deferrable = deferrableKey(key);
        members.emplace_back(std::move(key), parseValue(depth, deferrable));
        skipWhitespace();
        if (_p == _end) {
            fail("unexpected end of input");
        }
        if (*_p == ',') {
            ++_p;
            continue;
        }
        if (*_p == '}') {
            ++_p;
            return makeObject(std::move(members));
        }
        fail("expected ',' or '}'");
    }
}

Json JsonPullReader::parseArray(int depth) {
    if (depth > kMaxDepth) {
        fail("nested too deeply");
    }
    ++_p;  // [
    Json array = Json::array();
    skipWhitespace();
    if (_p != _end && *_p == ']') {
        ++_p;
        return array;
    }
    while (true) {
        array.push_back(parseValue(depth, false));
        skipWhitespace();
        if (_p == _end) {
            fail("unexpected end of input");
        }
        if (*_p == ',') {
            ++_p;
            continue;
        }
        if (*_p == ']') {
            ++_p;
            return array;
        }
        fail("expected ',' or ']'");
    }
}

Json JsonPullReader::parseNumber() {
    const char* start = _p;
    if (_p != _end && *_p == '-') {
        ++_p;
    }
    if (_p == _end || !isDigit(*_p)) {
        fail("invalid value");
    }
    if (*_p == '0') {
        ++_p;
    } else {
        skipDigits();
    }
    if (_p != _end && *_p == '.') {
        ++_p;
        if (_p == _end || !isDigit(*_p)) {
            fail("invalid number");
        }
        skipDigits();
    }
    if (_p != _end && (*_p == 'e' || *_p == 'E')) {
        ++_p;
        if (_p != _end && (*_p == '+' || *_p == '-')) {
            ++_p;
        }
        if (_p == _end || !isDigit(*_p)) {
            fail("invalid number");
        }
        skipDigits();
    }
    // The token is short and valid; nlohmann decides integer, unsigned or floating point.
    try {
        return Json::parse(start, _p);
    } catch (const Json::exception&) {
        fail("invalid number");
    }
}

void JsonPullReader::skipDigits() {
    while (_p != _end && isDigit(*_p)) {
        ++_p;
    }
}

qsizetype JsonPullReader::plainPrefix() const {
    const qsizetype rest = _end - _p;
    // Most runs end within their first page, which is read where it is; only a run that goes on
    // past it is read on in copies.
    constexpr qsizetype kInPlace = 4096;
    if (!_copy || rest < kInPlace + qsizetype(largebuffers::kCopyPiece)) {
        return jsonPlainPrefix(_p, rest, true);
    }
    qsizetype plain = jsonPlainPrefix(_p, kInPlace, true);
    if (plain < kInPlace) {
        return plain;
    }
    std::string piece(largebuffers::kCopyPiece, '\0');
    while (plain < rest) {
        const qsizetype size = std::min(rest - plain, qsizetype(piece.size()));
        if (!_copy(_p + plain, std::size_t(size), piece.data())) {
            return plain + jsonPlainPrefix(_p + plain, rest - plain, true);
        }
        const qsizetype inPiece = jsonPlainPrefix(piece.data(), size, true);
        plain += inPiece;
        if (inPiece < size) {
            // Up to 7 bytes short of the byte that ends it, as jsonPlainPrefix may stop.
            return plain;
        }
    }
    return plain;
}

// The string starting at the quotation mark under _p: true with its text where it stands in the
// input, as long as nothing in it needs unescaping; false with the text unescaped into out (or a
// deferred string's placeholder) otherwise.
bool JsonPullReader::scanString(bool deferrable, std::string_view& inInput, std::string& out) {
    ++_p;  // opening quotation mark
    const char* const start = _p;
    bool ascii = true;
    _p += plainPrefix();
    // On byte by byte from the first byte that ends a plain run: most texts are a few dozen
    // bytes, many of them in multi-byte characters, each of which would end a run of its own.
    // Plain text after such a character is tried as a run again, so that a long text with a
    // few of them is still read sixteen bytes at a time.
    bool afterMultiByte = false;
    while (_p != _end) {
        const auto c = static_cast<unsigned char>(*_p);
        if (c >= 0x80) {
            ascii = false;
            afterMultiByte = true;
            _p += utf8SequenceLength();
        } else if (c == '"' || c == '\\' || c < 0x20) {
            break;
        } else if (afterMultiByte) {
            afterMultiByte = false;
            _p += std::max<qsizetype>(plainPrefix(), 1);
        } else {
            ++_p;
        }
    }
    if (_p == _end) {
        fail("unterminated string");
    }
    if (*_p == '"') {
        const std::size_t size = std::size_t(_p - start);
        ++_p;
        if (deferrable && ascii && qsizetype(size) >= _deferMin) {
            out = _placeholderPrefix + std::to_string(_deferred.size());
            _deferred.emplace_back(start, qsizetype(size));
            return false;
        }
        inInput = std::string_view(start, size);
        return true;
    }
    if (*_p != '\\') {
        fail("control character in string");
    }
    // Escapes: the text is copied a piece at a time, and the rest of the string is at most as
    // long as it is written. Sized once for it, a long string (a bundle's JSON inside an upload,
    // every quotation mark escaped) is not copied again each time it outgrows its buffer.
    const std::size_t most = std::size_t(stringEnd(_p, _end) - start);
    out.clear();
    if (most >= largebuffers::kThreshold) {
        out.reserve(most);
        largebuffers::adviseFill(out.data(), most);
    }
    out.append(start, _p);
    while (true) {
        const auto c = static_cast<unsigned char>(*_p);
        if (c == '"') {
            ++_p;
            return false;
        }
        if (c == '\\') {
            parseEscape(out);
        } else if (c < 0x20) {
            fail("control character in string");
        } else {
            const std::size_t length = utf8SequenceLength();
            out.append(_p, length);
            _p += length;
        }
        const char* run = _p;
        _p += plainPrefix();
        while (_p != _end) {
            const auto d = static_cast<unsigned char>(*_p);
            if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) {
                break;
            }
            ++_p;
        }
        out.append(run, _p);
        if (_p == _end) {
            fail("unterminated string");
        }
    }
}

std::string JsonPullReader::parseString(bool deferrable) {
    std::string_view inInput;
    std::string out;
    if (scanString(deferrable, inInput, out)) {
        largebuffers::assign(out, inInput.data(), inInput.size());
    }
    return out;
}

bool JsonPullReader::readString(std::string_view& inInput, std::string& out) {
    skipWhitespace();
    if (_p == _end || *_p != '"') {
        fail("expected a string");
    }
    const bool deferrable = _beforeMember && deferrableKey(_memberKey);
    _beforeMember = false;
    return scanString(deferrable, inInput, out);
}

void JsonPullReader::parseEscape(std::string& out) {
    ++_p;  // backslash
    if (_p == _end) {
        fail("unterminated string");
    }
    const char c = *_p++;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            out.push_back(c);
            return;
        case 'b':
            out.push_back('\b');
            return;
        case 'f':
            out.push_back('\f');
            return;
        case 'n':
            out.push_back('\n');
            return;
        case 'r':
            out.push_back('\r');
            return;
        case 't':
            out.push_back('\t');
            return;
        case 'u':
            break;
        default:
            fail("invalid escape");
    }
    std::uint32_t code = hex4();
    if (code >= 0xDC00 && code <= 0xDFFF) {
        fail("unpaired surrogate");
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') {
            fail("unpaired surrogate");
        }
        _p += 2;
        const std::uint32_t low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) {
            fail("unpaired surrogate");
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, code);
}

std::uint32_t JsonPullReader::hex4() {
    if (_end - _p < 4) {
        fail("invalid \\u escape");
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *_p++;
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            fail("invalid \\u escape");
        }
    }
    return value;
}

// The length of the well-formed UTF-8 sequence under _p (RFC 3629: no overlong forms, no
// surrogates, at most U+10FFFF).
std::size_t JsonPullReader::utf8SequenceLength() const {
    const auto* s = reinterpret_cast<const unsigned char*>(_p);
    const std::size_t available = static_cast<std::size_t>(_end - _p);
    const unsigned char lead = s[0];
    std::size_t length = 0;
    unsigned char secondMin = 0x80;
    unsigned char secondMax = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            secondMin = 0xA0;
        } else if (lead == 0xED) {
            secondMax = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            secondMin = 0x90;
        } else if (lead == 0xF4) {
            secondMax = 0x8F;
        }
    } else {
        fail("invalid UTF-8");
    }
    if (available < length || s[1] < secondMin || s[1] > secondMax) {
        fail("invalid UTF-8");
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (s[i] < 0x80 || s[i] > 0xBF) {
            fail("invalid UTF-8");
        }
    }
    return length;
}

}  // namespace nimbral
