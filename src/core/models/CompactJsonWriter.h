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

}  // namespace nimbral
