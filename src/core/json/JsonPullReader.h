// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/json/LargeBuffers.h"

#include <QByteArrayView>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbral {

// Reads one JSON document a piece at a time, by the rules of BulkJsonParser (which is this
// reader taking one whole value): the caller walks the outer objects and arrays member by member
// and takes each inner value as a document of its own, so that a vault of any size is never one
// document in memory. Every value handed out has been checked completely; the caller consumes
// each value it is positioned before (readValue or skipValue), and ends with endDocument.
//
// Optionally, long string values under one key are not copied at all: the value holds a short
// placeholder, and deferred() gives the text, a view into the input. This is how a file's Base64
// text of hundreds of megabytes is read without a copy; the input must then outlive its use.
class JsonPullReader {
public:
    // A leading UTF-8 byte order mark is skipped.
    explicit JsonPullReader(QByteArrayView utf8);

    // String values of the member key, at any depth, that are at least minBytes long and plain
    // ASCII without escapes are read as placeholders (see deferred).
    void deferStrings(std::string key, qsizetype minBytes);
    // Long runs of plain string text are scanned in copies made by copy instead of where they are
    // in the input; where copy fails, they are scanned in place.
    void scanCopies(largebuffers::CopyBytes copy) { _copy = std::move(copy); }
    // The text a placeholder of this reader stands for; nullopt for any other string. A
    // placeholder cannot be forged by the input: it holds a random token of this reader.
    std::optional<QByteArrayView> deferred(std::string_view value) const;

    // The first character of the next value ('{', '[', '"', 't', 'f', 'n', or a number's);
    // throws FormatException at the end of the input.
    char peek();

    // Enters the object that comes next; throws unless one does.
    void beginObject();
    // Positions the reader before the next member's value and gives its key; false, with the
    // object left, at its end.
    bool nextMember(std::string& key);
    // Enters the array that comes next; throws unless one does.
    void beginArray();
    // Positions the reader before the next element; false, with the array left, at its end.
    bool nextElement();

    // The next value, whole.
    Json readValue();
    // The next value, which must be a string: true with its text as it stands in the input
    // (valid for as long as the input) when nothing in it is escaped; false with the text
    // unescaped into out, or with a deferred string's placeholder there.
    bool readString(std::string_view& inInput, std::string& out);
    // Reads the next value and drops it (it is still checked).
    void skipValue();
    // Throws unless only white space remains and every object and array entered was left.
    void endDocument();

private:
    [[noreturn]] void fail(const char* what) const;
    // Enters an object or array that must start here.
    void open(char bracket, const char* expected);
    // Steps past the separator before the container's next item; false, and the container left,
    // at its closing bracket.
    bool nextItem(char close, const char* expectedSeparator);
    void skipWhitespace();
    void expectLiteral(std::string_view literal);
    bool deferrableKey(std::string_view key) const;
    Json parseValue(int depth, bool deferrable);
    Json parseObject(int depth);
    Json parseArray(int depth);
    Json parseNumber();
    void skipDigits();
    bool scanString(bool deferrable, std::string_view& inInput, std::string& out);
    std::string parseString(bool deferrable = false);
    void parseEscape(std::string& out);
    std::uint32_t hex4();
    // jsonPlainPrefix of the rest of the input (ASCII only), in copies where they can be made.
    qsizetype plainPrefix() const;
    std::size_t utf8SequenceLength() const;

    const char* _p;
    const char* _end;
    // Per object or array entered: whether its first member or element is still to come.
    std::vector<bool> _first;
    // The key of the member the reader is positioned before, when it is one.
    std::string _memberKey;
    bool _beforeMember = false;

    std::string _deferKey;
    qsizetype _deferMin = 0;
    std::string _placeholderPrefix;
    std::vector<QByteArrayView> _deferred;
    largebuffers::CopyBytes _copy;
};

}  // namespace nimbral
