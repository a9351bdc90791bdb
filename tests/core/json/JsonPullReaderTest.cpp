// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"
#include "core/json/JsonPullReader.h"
#include "support/CopyBehaviours.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace nimbral {
namespace {

// Walks a document the way the vault reader does, outer objects and arrays piece by piece and
// everything else as whole values, and builds it back.
Json walk(JsonPullReader& reader, int outerLevels) {
    const char first = reader.peek();
    if (outerLevels == 0 || (first != '{' && first != '[')) {
        return reader.readValue();
    }
    if (first == '{') {
        Json object = Json::object();
        reader.beginObject();
        std::string key;
        while (reader.nextMember(key)) {
            object[key] = walk(reader, outerLevels - 1);
        }
        return object;
    }
    Json array = Json::array();
    reader.beginArray();
    while (reader.nextElement()) {
        array.push_back(walk(reader, outerLevels - 1));
    }
    return array;
}

Json walkDocument(const std::string& text, int outerLevels) {
    JsonPullReader reader(text);
    Json value = walk(reader, outerLevels);
    reader.endDocument();
    return value;
}

// Read piece by piece or whole, a document gives the same value, and the same refusal.
TEST(JsonPullReaderTest, PieceByPieceReadsWhatTheWholeReaderReads) {
    const char* valid[] = {
        R"({"a":1,"b":[true,{"c":"d"},[]],"e":{}})",
        " \n{ \"a\" : [ 1 , 2 ] , \"b\" : { \"c\" : null } } \t",
        "\xEF\xBB\xBF[{\"bom\":\"é\"},\"x\\n\"]",
        R"([])",
        R"({})",
        R"("just text")",
        "-1.5e3",
    };
    for (const char* text : valid) {
        for (int levels = 0; levels <= 3; ++levels) {
            EXPECT_EQ(walkDocument(text, levels), BulkJsonParser::parse(text))
                << text << " levels " << levels;
        }
    }
    const char* invalid[] = {
        R"({"a":1,})",   R"({"a":1 "b":2})", R"([1,])",     R"([1 2])", R"({"a"})", R"({"a":1)",
        R"([1,2)",       R"({"a":1}})",      R"({,"a":1})", R"([,1])",  R"({1:2})", "",
        R"({"a":[1,2})", R"([{"a":1]])",
    };
    for (const char* text : invalid) {
        EXPECT_THROW(BulkJsonParser::parse(text), FormatException) << text;
        for (int levels = 0; levels <= 3; ++levels) {
            EXPECT_THROW(walkDocument(text, levels), FormatException)
                << text << " levels " << levels;
        }
    }
}

TEST(JsonPullReaderTest, TheDepthLimitHoldsAcrossPiecesAndWholeValues) {
    // Arrays in arrays, and objects as the value of an object's member: both count a level each.
    struct Shape {
        const char* name;
        std::string (*nested)(int depth);
    };
    const Shape shapes[] = {
        {"arrays",
         [](int depth) {
             return std::string(static_cast<std::size_t>(depth), '[') +
                    std::string(static_cast<std::size_t>(depth), ']');
         }},
        {"objects",
         [](int depth) {
             std::string text;
             for (int i = 0; i < depth; ++i) {
                 text += R"({"a":)";
             }
             return text + "0" + std::string(static_cast<std::size_t>(depth), '}');
         }},
    };
    for (const Shape& shape : shapes) {
        for (int levels = 0; levels <= 3; ++levels) {
            EXPECT_NO_THROW(walkDocument(shape.nested(512), levels)) << shape.name << " " << levels;
            EXPECT_THROW(walkDocument(shape.nested(513), levels), FormatException)
                << shape.name << " " << levels;
            EXPECT_THROW(walkDocument(shape.nested(100'000), levels), FormatException)
                << shape.name << " " << levels;
        }
    }
}

// Long plain strings under the chosen key are left in the text; everything else is copied, and
// no text of the input can pass for a placeholder.
// Long strings with escapes (a bundle's JSON inside an upload) are sized from where they end,
// found ahead of the copy: escaped quotation marks, runs of backslashes before a quotation mark,
// and multi-byte characters must not end them early or late.
TEST(JsonPullReaderTest, LongEscapedStringsReadWhole) {
    const std::string piece = R"(ab\"cd\\\\\"ef\\\"gh\\\\\\ü\u00e4\n)";
    std::string longText;
    while (longText.size() < (std::size_t(9) << 20)) {
        longText += piece;
    }
    const std::string texts[] = {
        R"(["x\"y", "\\", "\\\"\\", "plain"])",
        "[\"" + longText + "\", \"after\"]",
        "{\"blob\":\"" + longText + "\\\\\"}",
        "[\"" + piece + "\"]",
    };
    for (const std::string& text : texts) {
        JsonPullReader reader(QByteArrayView(text.data(), qsizetype(text.size())));
        const Json read = reader.readValue();
        reader.endDocument();
        EXPECT_EQ(read, Json::parse(text)) << text.substr(0, 60);
    }
    // Unterminated, with a quotation mark that only looks like its end.
    const std::string open = "[\"" + longText + "\\\"";
    JsonPullReader reader(QByteArrayView(open.data(), qsizetype(open.size())));
    EXPECT_THROW(reader.readValue(), FormatException);
}

// A string read on its own is left where it stands in the input unless something in it is
// escaped, multi-byte characters and all; its text and its failures are the whole reader's.
TEST(JsonPullReaderTest, ReadsStringsInPlaceUnlessEscaped) {
    const std::string longPlain(300, 'a');
    const struct {
        std::string text;
        bool inPlace;
    } cases[] = {
        {R"("plain")", true},
        {R"("")", true},
        {"\"Привет, мир 🔑\"", true},
        {"\"\xc3\xa9" + longPlain + "\xc3\xa9" + longPlain + "\"", true},
        {R"("a\nb")", false},
        {"\"Привет\\tмир\"", false},
        {"\"" + longPlain + "\\u00e9" + longPlain + "\"", false},
        {"\"caf\xc3\x28\"", false},
        {"\"\xc0\xaf\"", false},
        {"\"a\x01\"", false},
        {"\"\xc3\xa9" + longPlain, false},
        {R"("a\q")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::string whole;
        try {
            whole = BulkJsonParser::parse(c.text).get<std::string>();
        } catch (const FormatException& wholeFailure) {
            JsonPullReader reader(c.text);
            std::string_view inInput;
            std::string out;
            try {
                reader.readString(inInput, out);
                ADD_FAILURE() << "read what the whole reader refused";
            } catch (const FormatException& failure) {
                EXPECT_STREQ(failure.what(), wholeFailure.what());
            }
            continue;
        }
        JsonPullReader reader(c.text);
        std::string_view inInput;
        std::string out;
        const bool inPlace = reader.readString(inInput, out);
        reader.endDocument();
        EXPECT_EQ(inPlace, c.inPlace);
        if (inPlace) {
            EXPECT_EQ(inInput, whole);
            EXPECT_EQ(inInput.data(), c.text.data() + 1);
        } else {
            EXPECT_EQ(out, whole);
        }
    }
}

TEST(JsonPullReaderTest, DefersOnlyLongPlainStringsOfItsKey) {
    const std::string longText(64, 'Q');
    const std::string text = R"({"data":")" + longText + R"(","other":")" + longText +
                             R"(","inner":{"data":")" + longText +
                             R"("},"list":[{"data":"short"},)" + R"({"data":")" + longText +
                             R"(\/"},{"data":")" + longText + "\xc3\xa9" + R"("}]})";
    JsonPullReader reader(text);
    reader.deferStrings("data", 16);
    const Json value = reader.readValue();
    reader.endDocument();

    const auto deferredAt = [&](const Json& string) {
        return reader.deferred(string.get_ref<const std::string&>());
    };
    for (const Json* deferred : {&value["data"], &value["inner"]["data"]}) {
        const std::optional<QByteArrayView> view = deferredAt(*deferred);
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->toByteArray(), QByteArray::fromStdString(longText));
        // A view into the input itself, not a copy.
        EXPECT_GE(view->data(), text.data());
        EXPECT_LE(view->data() + view->size(), text.data() + text.size());
    }
    const struct {
        const Json& value;
        std::string expected;
    } copied[] = {
        {value["other"], longText},
        {value["list"][0]["data"], "short"},
        {value["list"][1]["data"], longText + "/"},
        {value["list"][2]["data"], longText + "\xc3\xa9"},
    };
    for (const auto& c : copied) {
        EXPECT_EQ(c.value.get<std::string>(), c.expected);
        EXPECT_FALSE(deferredAt(c.value).has_value()) << c.expected;
    }

    // The placeholder's text written into a document of its own is only text there.
    const std::string placeholder = value["data"].get<std::string>();
    const Json forged = BulkJsonParser::parse(Json(placeholder).dump());
    const std::string otherText = Json({{"data", placeholder}}).dump();
    JsonPullReader other(otherText);
    other.deferStrings("data", 16);
    const Json otherValue = other.readValue();
    EXPECT_EQ(otherValue["data"], forged);
    EXPECT_FALSE(other.deferred(otherValue["data"].get<std::string>()).has_value());
}

// Scanning copies of long runs reads what scanning them in place reads, and fails where that
// fails, however the copies go: made whole, refused at once, refused after the first piece, or
// refused past a point.
TEST(JsonPullReaderTest, ScanningCopiesReadsWhatScanningInPlaceReads) {
    const std::string run((std::size_t(5) << 19) + 3, 'Q');  // two and a half pieces
    const std::string texts[] = {
        R"({"data":")" + run + R"(","after":1})",
        R"({"data":")" + run + R"(\"x","after":1})",
        R"({"data":")" + run + "\xc3\xa9" + R"(","after":1})",
        R"({"data":")" + run + "\x01" + R"("})",
        R"({"data":")" + run + "\xff" + R"("})",
        R"({"data":")" + run,
        R"({"short":"q"})",
    };
    // The value read, or the failure's message.
    const auto outcome = [](const std::string& text, const largebuffers::CopyBytes& copy) {
        JsonPullReader reader(QByteArrayView(text.data(), qsizetype(text.size())));
        reader.deferStrings("data", 16);
        if (copy) {
            reader.scanCopies(copy);
        }
        try {
            Json value = reader.readValue();
            reader.endDocument();
            // The placeholder is a random token of each reader: it stands for where its text is.
            if (value.contains("data")) {
                if (const auto deferred = reader.deferred(value["data"].get<std::string>())) {
                    value["data"] = "deferred at " +
                                    std::to_string(deferred->data() - text.data()) + "+" +
                                    std::to_string(deferred->size());
                }
            }
            const std::string dump = value.dump();
            return dump.substr(0, 60) + " hash " + std::to_string(std::hash<std::string>{}(dump));
        } catch (const FormatException& e) {
            return std::string("fails: ") + e.what();
        }
    };
    for (const std::string& text : texts) {
        const std::string inPlace = outcome(text, {});
        for (const auto& [name, copy] : test::copyBehaviours()) {
            SCOPED_TRACE(name + (" / " + text.substr(text.size() - 12)));
            EXPECT_EQ(outcome(text, test::copyingFrom(text, copy)), inPlace);
        }
    }
}

}  // namespace
}  // namespace nimbral
