// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace nimbral {
namespace {

// The parser must give what nlohmann gives, value and key order alike, and refuse what it
// refuses.
TEST(BulkJsonParserTest, MatchesNlohmannOnValidJson) {
    const char* cases[] = {
        R"({"b":1,"a":[true,false,null],"c":{"z":"x","y":-0.5e3}})",
        R"(  {"k" : "v" , "n":18446744073709551615, "m":-9223372036854775808}  )",
        R"(["", "plain", "esc\"\\\/\b\f\n\r\t", "\u0041\u00e9\u20ac\ud83d\udc4b", "\u0000"])",
        "\"Привет 👋\"",
        "\xEF\xBB\xBF{\"bom\":1}",
        R"({"dup":1,"other":2,"dup":3})",
        "1.0",
        "0",
        "-12",
        "[1e5, 1E-2, 2.5]",
        "{}",
        "[]",
        "\t\r\n null \n",
    };
    for (const char* text : cases) {
        const Json expected = Json::parse(text);
        const Json actual = BulkJsonParser::parse(text);
        EXPECT_EQ(actual, expected) << text;
        EXPECT_EQ(actual.dump(), expected.dump()) << text;  // same order and number kinds
    }
}

// Long plain runs are scanned eight bytes at a time: whatever ends a run (an escape, a
// multi-byte character, the closing quotation mark, a raw control character) must be seen at
// every place in a word.
TEST(BulkJsonParserTest, FindsTheEndOfARunAtEveryPlace) {
    const std::string specials[] = {"\\n", "\\\"", "\\u00e9", "\xd0\xb6", "\xf0\x9f\x94\x91", "\""};
    for (const std::string& special : specials) {
        for (std::size_t offset = 0; offset < 24; ++offset) {
            std::string body(40, 'A');
            body.replace(offset, 1, special);
            const std::string text = "[\"" + body + "\"]";
            if (special == "\"") {
                // A quotation mark inside ends the string early: both parsers refuse the rest.
                EXPECT_THROW(BulkJsonParser::parse(text), FormatException) << offset;
                EXPECT_FALSE(Json::accept(text)) << offset;
            } else {
                EXPECT_EQ(BulkJsonParser::parse(text), Json::parse(text)) << text;
            }
        }
        std::string raw(40, 'A');
        raw[std::min<std::size_t>(special.size() + 10, 39)] = '\x01';
        EXPECT_THROW(BulkJsonParser::parse("\"" + raw + "\""), FormatException);
    }
}

TEST(BulkJsonParserTest, RejectsWhatNlohmannRejects) {
    const char* cases[] = {
        "",
        "{",
        R"({"a":1,})",
        "[1,]",
        R"({"a" 1})",
        "{'a':1}",
        "01",
        "1.",
        ".5",
        "-",
        "1e",
        "+1",
        "tru",
        "nul",
        "NaN",
        R"("unterminated)",
        "\"tab\tinside\"",
        R"("\x")",
        R"("\u12")",
        R"("\ud83d")",
        R"("\udc4b")",
        R"("\ud83d\u0041")",
        "\"\xC3\"",
        "\"\xC0\xAF\"",
        "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"",
        "\"\xFF\"",
        "{} {}",
        "[1] x",
        "1e999",
    };
    for (const char* text : cases) {
        EXPECT_ANY_THROW(Json::parse(text)) << text;
        EXPECT_THROW(BulkJsonParser::parse(text), FormatException) << text;
    }
}

TEST(BulkJsonParserTest, RefusesDeepNestingInsteadOfOverflowingTheStack) {
    struct Case {
        const char* open;
        const char* innermost;
        const char* close;
    };
    // Arrays in arrays, and objects as the value of an object's member.
    const Case shapes[] = {{"[", "", "]"}, {R"({"a":)", "0", "}"}};
    for (const Case& shape : shapes) {
        const auto nested = [&shape](int depth) {
            std::string text;
            for (int i = 0; i < depth; ++i) {
                text += shape.open;
            }
            text += shape.innermost;
            for (int i = 0; i < depth; ++i) {
                text += shape.close;
            }
            return QByteArray::fromStdString(text);
        };
        EXPECT_NO_THROW(BulkJsonParser::parse(nested(512))) << shape.open;
        EXPECT_THROW(BulkJsonParser::parse(nested(513)), FormatException) << shape.open;
        EXPECT_THROW(BulkJsonParser::parse(nested(100'000)), FormatException) << shape.open;
    }
}

TEST(BulkJsonParserTest, ReadsALargeStringWhole) {
    std::string text = R"({"ciphertext":")";
    const std::string payload(20'000'000, 'A');
    text += payload + "\"}";
    const Json json = BulkJsonParser::parse(QByteArray::fromStdString(text));
    EXPECT_EQ(json["ciphertext"].get_ref<const std::string&>(), payload);
}

}  // namespace
}  // namespace nimbral
