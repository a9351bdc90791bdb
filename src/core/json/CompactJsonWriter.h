#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string_view>

namespace nimbral {

// Writes compact JSON straight into one byte buffer, without building a document first. Text
// is UTF-8 with only quotation mark, backslash and control characters escaped, which is the
// same form nlohmann::json's dump() gives for valid UTF-8.
class CompactJsonWriter {
public:
    explicit CompactJsonWriter(QByteArray& out) : _out(out) {}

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

private:
    void beforeValue();

    QByteArray& _out;
    bool _needsComma = false;
};

// Appends value as the body of a JSON string (without the quotation marks).
void appendJsonEscaped(QByteArray& out, QByteArrayView utf8);

// The length of the longest prefix of data, in whole 8-byte words, that holds no quotation
// mark, backslash or control character (and, when asciiOnly, no byte from 0x80): the part of a
// string that JSON writes and reads as it is. Eight bytes are tested at once, which makes long
// Base64 runs cheap whatever the compiler's settings.
qsizetype jsonPlainPrefix(const char* data, qsizetype size, bool asciiOnly);

}  // namespace nimbral
