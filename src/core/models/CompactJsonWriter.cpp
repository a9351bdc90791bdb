#include "core/models/CompactJsonWriter.h"

namespace nimbral {

namespace {

bool needsEscape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

}  // namespace

void appendJsonEscaped(QByteArray& out, QByteArrayView utf8) {
    static constexpr char kHex[] = "0123456789abcdef";
    const char* data = utf8.data();
    const qsizetype size = utf8.size();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < size; ++i) {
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

void CompactJsonWriter::beforeValue() {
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
    appendJsonEscaped(_out, value);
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

void CompactJsonWriter::rawValue(QByteArrayView json) {
    beforeValue();
    _out.append(json);
}

}  // namespace nimbral
