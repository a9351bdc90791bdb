// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <string_view>

namespace nimbral {

// Writes compact JSON straight into one byte buffer, without building a document first. Text
// is UTF-8 with only quotation mark, backslash and control characters escaped, which is the
// same form nlohmann::json's dump() gives for valid UTF-8.
//
// With a sink, the writer streams instead: the buffer is handed to the sink and emptied whenever
// it holds a chunk or more, and a long text passes through it a chunk at a time, so that
// printing a vault never holds a second copy of its files' Base64 text.
class CompactJsonWriter {
public:
    using Sink = std::function<void(QByteArrayView)>;

    explicit CompactJsonWriter(QByteArray& out) : _out(out) {}
    CompactJsonWriter(QByteArray& out, Sink sink, qsizetype chunkBytes = qsizetype(1) << 20)
        : _out(out), _sink(std::move(sink)), _chunkBytes(chunkBytes) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // An object member's key; the value written next belongs to it.
    void key(std::string_view name);

    void text(const QString& value);
    // Text already encoded as UTF-8.
    void textUtf8(QByteArrayView value);
    void flag(bool value);
    void integer(qint64 value);
    void null();
    // An already serialised JSON value, copied as it is.
    void rawValue(QByteArrayView json);
    // A text value: the standard padded Base64 of bytes (not secret: the fast codec), encoded a
    // chunk at a time when streaming.
    void base64(QByteArrayView bytes);
    // The same text for bytes that come a piece at a time (ciphertext as it is made): pieces of
    // any size, the padding only after the last. Nothing else is written in between.
    void beginBase64();
    void base64Part(QByteArrayView bytes);
    void endBase64();

    // Hands what the buffer still holds to the sink; without a sink, does nothing.
    void finish();

private:
    void beforeValue();
    void flush();

    QByteArray& _out;
    Sink _sink;
    qsizetype _chunkBytes = 0;
    bool _needsComma = false;
    // Bytes of a piece of base64Part short of a group of three, encoded with the next piece.
    char _base64Carry[3] = {};
    qsizetype _base64CarrySize = 0;
};

// Appends value as the body of a JSON string (without the quotation marks).
void appendJsonEscaped(QByteArray& out, QByteArrayView utf8);

// The length of a prefix of data that holds no quotation mark, backslash or control character
// (and, when asciiOnly, no byte from 0x80): the part of a string that JSON writes and reads as
// it is. It may stop up to 7 bytes short of the first such byte, which the caller then tests
// itself. Sixteen or eight bytes are tested at once, which makes long Base64 runs cheap whatever
// the compiler's settings.
qsizetype jsonPlainPrefix(const char* data, qsizetype size, bool asciiOnly);

}  // namespace nimbral
