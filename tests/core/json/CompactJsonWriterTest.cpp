// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/CompactJsonWriter.h"

#include "core/json/Json.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

namespace nimbral {
namespace {

TEST(CompactJsonWriterTest, WritesAnyTextAsAJsonStringThatReadsBack) {
    std::string text = "plain \"quoted\" back\\slash / \u00e4\u00f6 \xF0\x9F\x90\xB4 end";
    for (int c = 0; c < 0x20; ++c) {
        text.push_back(static_cast<char>(c));
    }
    text += "\x7f";
    QByteArray out;
    CompactJsonWriter writer(out);
    writer.beginArray();
    writer.textUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
    writer.endArray();
    const auto parsed = nlohmann::json::parse(out.constBegin(), out.constEnd(), nullptr, false);
    ASSERT_TRUE(parsed.is_array()) << out.toStdString();
    EXPECT_EQ(parsed[0].get<std::string>(), text);

    QByteArray empty;
    CompactJsonWriter emptyWriter(empty);
    emptyWriter.textUtf8({});
    EXPECT_EQ(empty, QByteArray("\"\""));
}

// Long plain runs are scanned eight bytes at a time: a byte that needs escaping must be found
// wherever it sits in a word, and bytes around it must not be mistaken for one.
TEST(CompactJsonWriterTest, EscapesSpecialBytesAtEveryPlaceInLongRuns) {
    const std::string specials[] = {"\"",   "\\",       std::string(1, '\0'), "\x1f", "\n",
                                    "\x7f", "\xd0\xb6", "\xf0\x9f\x94\x91",   " ",    "!",
                                    "#"};
    for (const std::string& special : specials) {
        for (std::size_t offset = 0; offset < 24; ++offset) {
            std::string text(40, 'A');
            text.replace(offset, special.size(), special);
            QByteArray out;
            appendJsonEscaped(out, QByteArrayView(text.data(), qsizetype(text.size())));
            const std::string dumped = Json(text).dump();
            EXPECT_EQ(out.toStdString(), dumped.substr(1, dumped.size() - 2))
                << "byte " << int(static_cast<unsigned char>(special[0])) << " at " << offset;
        }
    }
}

// Streamed to a sink a chunk at a time, the text is the same as written whole, wherever the
// chunks cut it: through escapes, multi-byte characters and between values.
TEST(CompactJsonWriterTest, StreamsTheSameTextItWritesWhole) {
    std::string longText;
    for (int i = 0; i < 300; ++i) {
        longText += i % 7 == 0 ? "\"\n" : (i % 5 == 0 ? "\xd0\xb6" : "abc");
    }
    const auto write = [&](CompactJsonWriter& writer) {
        writer.beginObject();
        writer.key("a");
        writer.textUtf8(QByteArrayView(longText.data(), qsizetype(longText.size())));
        writer.key("list");
        writer.beginArray();
        for (int i = 0; i < 50; ++i) {
            writer.integer(i);
            writer.text(QStringLiteral("ж\t"));
            writer.flag(i % 2 == 0);
            writer.null();
        }
        writer.endArray();
        writer.endObject();
    };
    QByteArray whole;
    CompactJsonWriter wholeWriter(whole);
    write(wholeWriter);
    for (const qsizetype chunk : {1, 2, 7, 64, 4096}) {
        QByteArray streamed;
        qsizetype largestPiece = 0;
        QByteArray buffer;
        CompactJsonWriter chunked(
            buffer,
            [&](QByteArrayView piece) {
                streamed.append(piece);
                largestPiece = qMax(largestPiece, piece.size());
            },
            chunk);
        write(chunked);
        chunked.finish();
        EXPECT_EQ(streamed, whole) << chunk;
        // Never much more than a chunk held at once (an escape can make a piece six times longer).
        EXPECT_LE(largestPiece, 6 * chunk + 64) << chunk;
    }
}

// Given whole (piece 0) or a piece at a time, with an empty piece between every two: the carry
// between pieces must complete groups of three in order and pad only at the end.
TEST(CompactJsonWriterTest, WritesBase64TextsWholeOrAChunkAtATime) {
    for (qsizetype size = 0; size <= 40; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qsizetype i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * 37 + 11);
        }
        const QByteArray expected = "[\"" + bytes.toBase64() + "\",1]";
        for (const auto& [chunk, piece] :
             std::initializer_list<std::pair<qsizetype, qsizetype>>{{0, 0},
                                                                    {1, 0},
                                                                    {4, 0},
                                                                    {5, 0},
                                                                    {9, 0},
                                                                    {4096, 0},
                                                                    {0, 1},
                                                                    {0, 2},
                                                                    {0, 4},
                                                                    {0, 7},
                                                                    {1, 1},
                                                                    {4, 2},
                                                                    {5, 4},
                                                                    {9, 7},
                                                                    {4096, 5}}) {
            QByteArray buffer;
            QByteArray streamed;
            std::optional<CompactJsonWriter> writer;
            if (chunk == 0) {
                writer.emplace(buffer);
            } else {
                writer.emplace(
                    buffer, [&](QByteArrayView piece) { streamed.append(piece); }, chunk);
            }
            writer->beginArray();
            if (piece == 0) {
                writer->base64(bytes);
            } else {
                writer->beginBase64();
                for (qsizetype done = 0; done < size; done += piece) {
                    writer->base64Part(bytes.sliced(done, qMin(piece, size - done)));
                    writer->base64Part({});
                }
                writer->endBase64();
            }
            writer->integer(1);
            writer->endArray();
            writer->finish();
            EXPECT_EQ(chunk == 0 ? buffer : streamed, expected)
                << size << " " << chunk << " " << piece;
        }
    }
}

// The plain prefix is what both the reader and the writer skip without looking at each byte: it
// must never run past a byte that needs escaping (or, for the reader, a UTF-8 lead byte), and it
// may stop only a few bytes short of it. Every byte class, at every position across the 16-byte
// and 8-byte blocks and the tail.
TEST(CompactJsonWriterTest, ThePlainPrefixEndsAtTheFirstByteThatIsNotPlain) {
    struct Case {
        char byte;
        bool specialAlways;
        bool specialForAsciiOnly;
    };
    const Case cases[] = {
        {'"', true, true},     {'\\', true, true},  {'\x00', true, true},   {'\x1f', true, true},
        {'\n', true, true},    {' ', false, false}, {'\x7f', false, false}, {'\x80', false, true},
        {'\xff', false, true}, {'A', false, false},
    };
    for (const Case& c : cases) {
        for (const bool asciiOnly : {false, true}) {
            const bool special = c.specialAlways || (asciiOnly && c.specialForAsciiOnly);
            for (int length = 0; length <= 40; ++length) {
                for (int at = 0; at < length; ++at) {
                    std::string text(static_cast<std::size_t>(length), 'Q');
                    text[static_cast<std::size_t>(at)] = c.byte;
                    const qsizetype prefix = jsonPlainPrefix(text.data(), length, asciiOnly);
                    const int end = special ? at : length;
                    ASSERT_LE(prefix, end) << int(c.byte) << " at " << at << " of " << length;
                    ASSERT_GE(prefix, end - 7) << int(c.byte) << " at " << at << " of " << length;
                }
            }
        }
    }
}

}  // namespace
}  // namespace nimbral
