// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/KdbxPayload.h"

#include "core/crypto/SodiumLibrary.h"
#include "core/import/KdbxCrypto.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <cstring>
#include <optional>
#include <utility>

namespace nimbral::import::kdbx {

namespace {

using Code = KdbxException::Code;

// Turns the decrypted, unpacked payload of a KDBX 4 database into imported items. readPayload
// drives it: readInnerHeader splits off the binary fields, a ProtectedStream is set up when the
// header names ChaCha20, and DocumentReader walks the XML once, forward only. The walk fills flat
// lists of groups and entries; only when it is complete are recycled entries set aside, references
// resolved and folder paths built. The whole walk shares one keystream position, so protected
// values have to be revealed in document order, skipped ones included. Broken structure is
// reported by throwing KdbxException.
[[noreturn]] void malformed(const std::string& what) {
    throw KdbxException(Code::malformed, what);
}

constexpr quint32 noInnerStream = 0;
constexpr quint32 salsa20InnerStream = 2;
constexpr quint32 chaCha20InnerStream = 3;

// How deep groups may nest: far beyond any real database, well within the stack.
constexpr int maxGroupDepth = 256;

// Assembles a little-endian number byte by byte, so neither the host's byte order nor the
// alignment of data matters: 04 00 00 00 gives 4. The caller has to make sure that four bytes are
// there.
quint32 readU32(const char* data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
           quint32(bytes[3]) << 24;
}

// The inner random stream that hides protected values: ChaCha20 keyed by SHA-512 of the
// stream key (key, then nonce), one keystream for every protected value in document order.
class ProtectedStream {
public:
    // Bytes 0 to 31 of the 64-byte hash become the key and bytes 32 to 43 the nonce; the last 20
    // are not used.
    ProtectedStream(const SodiumLibrary& sodium, QByteArrayView streamKey) : _sodium(sodium) {
        Sha512 hash = sha512({streamKey});
        std::memcpy(_key, hash.data(), sizeof _key);
        std::memcpy(_nonce, hash.data() + sizeof _key, sizeof _nonce);
        wipe(hash.data(), hash.size());
    }
    ~ProtectedStream() {
        wipe(_key, sizeof _key);
        wipe(_nonce, sizeof _nonce);
    }
    // A copy would carry its own _position and take the same keystream bytes again.
    ProtectedStream(const ProtectedStream&) = delete;
    ProtectedStream& operator=(const ProtectedStream&) = delete;

    // Decrypts one protected value and moves the shared position on by its length, so each value
    // must be passed exactly once and in document order. An empty value leaves the position alone.
    QByteArray reveal(QByteArrayView hidden) {
        // The keystream is taken from where the previous value ended: start at its 64-byte
        // block and drop the part of it already used.
        const auto skip = static_cast<qsizetype>(_position % 64);
        // With _position 70, skip is 6 and the block counter 1: a 10-byte value gets a 16-byte
        // buffer, is XORed from keystream byte 64 on, and so uses bytes 70 to 79. _position then
        // becomes 80.
        QByteArray buffer(skip + hidden.size(), '\0');
        std::memcpy(buffer.data() + skip, hidden.data(), static_cast<size_t>(hidden.size()));
        auto* bytes = reinterpret_cast<unsigned char*>(buffer.data());
        _sodium.api().crypto_stream_chacha20_ietf_xor_ic(
            bytes, bytes, static_cast<unsigned long long>(buffer.size()), _nonce,
            static_cast<uint32_t>(_position / 64), _key);
        // Counts the value's own bytes only; buffer.size() would count the skipped part twice.
        _position += static_cast<quint64>(hidden.size());
        QByteArray plain = buffer.sliced(skip);
        _sodium.wipe(buffer);
        return plain;
    }

private:
    const SodiumLibrary& _sodium;
    unsigned char _key[32];
    unsigned char _nonce[12];
    quint64 _position = 0;
};

// What the XML step needs from the header. binaries keeps file order, since an attachment's Ref is
// an index into it, and end is the offset of the first XML byte.
struct InnerHeader {
    std::optional<quint32> streamId;
    QByteArray streamKey;
    QList<QByteArray> binaries;
    qsizetype end = 0;
};

// Reads fields of one type byte, a four-byte size and that many bytes, until type 0. For 01 04 00
// 00 00 03 00 00 00 that is type 1, size 4, stream id 3, and the next field starts at offset 9.
// Without an end field the loop runs into the cut-short check.
InnerHeader readInnerHeader(QByteArrayView payload) {
    InnerHeader header;
    qsizetype at = 0;
    for (;;) {
        if (payload.size() - at < 5) {
            malformed("the inner header is cut short");
        }
        const auto type = static_cast<unsigned char>(payload[at]);
        const quint32 size = readU32(payload.data() + at + 1);
        at += 5;
        // Compared in 64 bits with what is left, before the size is narrowed or added to the
        // offset, so a size such as 0xFFFFFFFF is refused here.
        if (size > static_cast<quint64>(payload.size() - at)) {
            malformed("an inner header field is longer than the payload");
        }
        const QByteArrayView data = payload.sliced(at, static_cast<qsizetype>(size));
        at += static_cast<qsizetype>(size);
        switch (type) {
            case 0:
                header.end = at;
                return header;
            case 1:
                if (data.size() != 4) {
                    malformed("the inner stream id is not four bytes");
                }
                header.streamId = readU32(data.data());
                break;
            case 2:
                header.streamKey = data.toByteArray();
                break;
            case 3:
                // One flag byte (memory protection in the other program), then the content.
                if (data.isEmpty()) {
                    malformed("an attachment has no flag byte");
                }
                header.binaries.append(data.sliced(1).toByteArray());
                break;
            default:
                break;  // fields of later minor versions
        }
    }
}

// Groups live in one flat list and point upwards: parent is an index into that list, or -1 for a
// group directly under Root. A parent is appended before its children, so indices fall on the way
// up and the walks in inRecycleBin and folderOf end.
struct GroupNode {
    QString name;
    QByteArray uuid;
    int parent = -1;
};

// An entry as read, its references still unresolved. The group index and the UUID are needed only
// until result() has built the final items.
struct PendingItem {
    ImportedItem item;
    int group = -1;
    QByteArray uuid;
};

// KeePass's field references ("{REF:P@I:<entry's UUID in hex>}"): the other entry's field in
// place, as the other program shows it. Chains are followed a few steps and a value takes a
// bounded number of them, so that loops and fan-outs end; what is not resolved stays as text.
class References {
public:
    // Indexes the entries by UUID in uppercase hex, the form resolve() gives to a match. The hash
    // holds pointers into items, so that list must outlive this object and stay unchanged. With a
    // duplicate UUID the later entry is the one found.
    explicit References(const QList<PendingItem>& items) {
        for (const PendingItem& pending : items) {
            if (!pending.uuid.isEmpty()) {
                _byId.insert(pending.uuid.toHex().toUpper(), &pending.item);
            }
        }
    }

    // Each value starts with a fresh budget, which all branches of the recursion share by
    // reference. A depth limit alone would still let a value with several references per level
    // multiply.
    QString resolve(const QString& value) const {
        int budget = maxReplacements;
        return resolve(value, 0, budget);
    }

private:
    // Depth counts from 0, so a chain is followed over at most five references. maxLength is
    // compared with the text gathered at one level, before each replacement.
    static constexpr int maxDepth = 4;
    static constexpr int maxReplacements = 64;
    static constexpr qsizetype maxLength = 1 << 20;

    static QString fieldOf(const ImportedItem& item, QChar field) {
        switch (field.unicode()) {
            case 'T':
                return item.title;
            case 'U':
                return item.username;
            case 'P':
                return item.password;
            case 'A':
                return item.url;
            default:
                // Only N is left for this case, as the pattern in resolve() admits no other
                // letter.
                return item.notes;
        }
    }

    // Copies the text between matches and puts the target's field, itself resolved one level
    // deeper, in place of each match. A password that refers to itself is replaced at depths 0 to
    // 4; at depth 5 the text comes back as it is, so the value ends as the reference and has cost
    // five of the 64 replacements.
    QString resolve(const QString& value, int depth, int& budget) const {
        if (depth > maxDepth || !value.contains(u"{REF:", Qt::CaseInsensitive)) {
            return value;
        }
        static const QRegularExpression pattern(
            QStringLiteral(R"(\{REF:([TUPAN])@I:([0-9A-F]{32})\})"),
            QRegularExpression::CaseInsensitiveOption);
        QString out;
        qsizetype last = 0;
        for (auto matches = pattern.globalMatch(value); matches.hasNext();) {
            const QRegularExpressionMatch match = matches.next();
            out += QStringView(value).sliced(last, match.capturedStart() - last);
            last = match.capturedEnd();
            const ImportedItem* target = _byId.value(match.captured(2).toUpper().toLatin1());
            // An unknown UUID, a spent budget or an overlong result keeps this reference as
            // written; the loop goes on so that the text behind it is not lost.
            if (target == nullptr || budget <= 0 || out.size() > maxLength) {
                out += match.captured(0);
                continue;
            }
            --budget;
            out += resolve(fieldOf(*target, match.captured(1).toUpper().at(0)), depth + 1, budget);
        }
        out += QStringView(value).sliced(last);
        return out;
    }

    QHash<QByteArray, const ImportedItem*> _byId;
};

bool isZero(const QByteArray& bytes) {
    for (char byte : bytes) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

QString withoutSpaces(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

// A one-time code key as the import keeps it: the bare Base32 secret under the usual
// settings, an otpauth URI otherwise.
QString totpKey(const QString& secret, const QString& label, int period, int digits,
                const QString& algorithm) {
    // Secrets may be written in spaced groups: "jbsw y3dp" becomes "JBSWY3DP".
    const QString bare = withoutSpaces(secret).toUpper();
    // These are the defaults of an otpauth URI, so the bare secret says the same.
    if (period == 30 && digits == 6 && algorithm == u"SHA1") {
        return bare;
    }
    const QString name = label.isEmpty() ? QStringLiteral("KeePass") : label;
    return QStringLiteral("otpauth://totp/%1?secret=%2&period=%3&digits=%4&algorithm=%5")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(name)), bare)
        .arg(period)
        .arg(digits)
        .arg(algorithm);
}

// "TOTP Settings" as KeePassXC wrote it before the otp field: "period;digits". Steam's
// "period;S" and anything else give nothing: the fields then stay as they are.
std::optional<QString> totpFromSeed(const QString& seed, const QString& settings,
                                    const QString& label) {
    if (settings.trimmed().isEmpty()) {
        return totpKey(seed, label, 30, 6, QStringLiteral("SHA1"));
    }
    // Exactly two positive numbers pass: "60;8" gives period 60 and 8 digits, while "30;S" fails
    // the conversion and "30;6;x" the count. value() returns an empty string for a part that is
    // not there, so "30" alone fails in toInt.
    const QStringList parts = settings.split(u';');
    bool periodOk = false;
    bool digitsOk = false;
    const int period = parts.value(0).trimmed().toInt(&periodOk);
    const int digits = parts.value(1).trimmed().toInt(&digitsOk);
    if (parts.size() != 2 || !periodOk || !digitsOk || period <= 0 || digits <= 0) {
        return std::nullopt;
    }
    return totpKey(seed, label, period, digits, QStringLiteral("SHA1"));
}

// KeePass's own one-time code fields ("TimeOtp-…"), Base32 secrets only.
QString totpFromTimeOtp(const QString& secret, const QString& length, const QString& period,
                        const QString& algorithm, const QString& label) {
    // Length and period fall back separately: one that is empty, not a number or not positive
    // becomes 6 digits or 30 seconds.
    bool ok = false;
    int digits = length.toInt(&ok);
    if (!ok || digits <= 0) {
        digits = 6;
    }
    int seconds = period.toInt(&ok);
    if (!ok || seconds <= 0) {
        seconds = 30;
    }
    // Any algorithm name other than the two below, an empty one included, counts as SHA1.
    QString name = QStringLiteral("SHA1");
    if (algorithm == u"HMAC-SHA-256") {
        name = QStringLiteral("SHA256");
    } else if (algorithm == u"HMAC-SHA-512") {
        name = QStringLiteral("SHA512");
    }
    return totpKey(secret, label, seconds, digits, name);
}

// The otp field: KeePassXC keeps an otpauth URI there, the KeeOtp plugins a query
// ("key=…&step=…&size=…&otpHashMode=…").
QString otpFieldKey(const QString& otp, const QString& label) {
    if (otp.startsWith(u"otpauth:", Qt::CaseInsensitive) || !otp.contains(u"key=")) {
        return otp;
    }
    // "key=ABCD&step=60&size=8&otpHashMode=Sha256" ends as a URI with secret ABCD, period 60, 8
    // digits and SHA256. Missing parts come back empty and get the defaults of totpFromTimeOtp.
    const QUrlQuery query(otp);
    const QString hash = query.queryItemValue(QStringLiteral("otpHashMode")).toLower();
    const QString algorithm = hash == u"sha256"   ? QStringLiteral("HMAC-SHA-256")
                              : hash == u"sha512" ? QStringLiteral("HMAC-SHA-512")
                                                  : QStringLiteral("HMAC-SHA-1");
    return totpFromTimeOtp(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded),
                           query.queryItemValue(QStringLiteral("size")),
                           query.queryItemValue(QStringLiteral("step")), algorithm, label);
}

// Sorts an entry's strings into the item. The parts of a one-time code are gathered first and
// judged after the loop, because they can come in any order. When a standard name such as Title is
// repeated, the last value counts.
ImportedItem itemOf(const QList<ImportedField>& strings, QList<ImportedAttachment> attachments) {
    ImportedItem item;
    QList<ImportedField> otpFields;
    QString otp;
    QString totpSeed;
    QString totpSettings;
    QString timeOtpSecret;
    QString timeOtpLength;
    QString timeOtpPeriod;
    QString timeOtpAlgorithm;
    for (const ImportedField& field : strings) {
        const QString& key = field.name;
        // Set only for one-time code fields. The step below the chain then stores the value and
        // also keeps the field, in case its form is not the one used.
        QString* otpPart = nullptr;
        if (key == u"Title") {
            item.title = field.value;
        } else if (key == u"UserName") {
            item.username = field.value;
        } else if (key == u"Password") {
            item.password = field.value;
        } else if (key == u"URL") {
            item.url = field.value;
        } else if (key == u"Notes") {
            item.notes = field.value;
        } else if (key == u"otp") {
            otpPart = &otp;
        } else if (key == u"TOTP Seed") {
            otpPart = &totpSeed;
        } else if (key == u"TOTP Settings") {
            otpPart = &totpSettings;
        } else if (key == u"TimeOtp-Secret-Base32") {
            otpPart = &timeOtpSecret;
        } else if (key == u"TimeOtp-Length") {
            otpPart = &timeOtpLength;
        } else if (key == u"TimeOtp-Period") {
            otpPart = &timeOtpPeriod;
        } else if (key == u"TimeOtp-Algorithm") {
            otpPart = &timeOtpAlgorithm;
        } else if (!field.value.isEmpty()) {
            item.fields.append(field);
        }
        if (otpPart != nullptr && !field.value.isEmpty()) {
            *otpPart = field.value;
            otpFields.append(field);
        }
    }
    // One key wins; the fields of any other form stay fields, so nothing is lost.
    QList<QString> used;
    // The first form whose secret is not blank decides. If that is a seed with unusable settings,
    // there is no key and the TimeOtp fields are not tried either: used stays empty and all these
    // fields are kept as ordinary ones.
    if (!otp.trimmed().isEmpty()) {
        item.totp = otpFieldKey(otp.trimmed(), item.title);
        used = {QStringLiteral("otp")};
    } else if (!totpSeed.trimmed().isEmpty()) {
        if (const std::optional<QString> key = totpFromSeed(totpSeed, totpSettings, item.title)) {
            item.totp = *key;
            used = {QStringLiteral("TOTP Seed"), QStringLiteral("TOTP Settings")};
        }
    } else if (!timeOtpSecret.trimmed().isEmpty()) {
        item.totp = totpFromTimeOtp(timeOtpSecret, timeOtpLength, timeOtpPeriod, timeOtpAlgorithm,
                                    item.title);
        used = {QStringLiteral("TimeOtp-Secret-Base32"), QStringLiteral("TimeOtp-Length"),
                QStringLiteral("TimeOtp-Period"), QStringLiteral("TimeOtp-Algorithm")};
    }
    for (const ImportedField& field : otpFields) {
        if (!used.contains(field.name)) {
            item.fields.append(field);
        }
    }
    item.attachments = std::move(attachments);
    // Has to come last, since it depends on totp and on the leftover fields added above.
    item.notesOnly = item.username.isEmpty() && item.password.isEmpty() && item.url.isEmpty() &&
                     item.totp.isEmpty() && item.fields.isEmpty() && !item.notes.isEmpty();
    return item;
}

// The methods that read an element are entered at its start tag and return at the matching end
// tag, which the readNextStartElement loops rely on. Those loops simply end on an XML error, and
// read() reports it once the walk has unwound. The XML bytes, the stream and the binaries are
// borrowed and must outlive the reader.
class DocumentReader {
public:
    DocumentReader(QByteArrayView xml, ProtectedStream* stream, const QList<QByteArray>& binaries)
        : _bytes(QByteArray::fromRawData(xml.data(), xml.size())),
          _xml(_bytes),
          _stream(stream),
          _binaries(binaries) {}

    ImportResult read() {
        if (!_xml.readNextStartElement() || _xml.name() != u"KeePassFile") {
            // An XML error also makes the test above fail; checking for it first gives the more
            // precise message.
            failIfXmlError();
            malformed("the XML is not a KeePass file");
        }
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"Meta") {
                readMeta();
            } else if (_xml.name() == u"Root") {
                readRoot();
            } else {
                skip();
            }
        }
        // Reads on behind the root element, so that bad XML there is found too. atEnd() is also
        // true after an error, so the loop ends.
        while (!_xml.atEnd()) {
            _xml.readNext();
        }
        failIfXmlError();
        return result();
    }

private:
    void failIfXmlError() {
        if (_xml.hasError()) {
            malformed("the XML is not well-formed: " + _xml.errorString().toStdString());
        }
    }

    bool isProtected() const {
        return _xml.attributes()
                   .value(QLatin1StringView("Protected"))
                   .compare(u"True", Qt::CaseInsensitive) == 0;
    }

    // At a Value: its text, revealed when protected.
    QString readValue() {
        // Has to be asked before readElementText, which moves the reader on to the end tag.
        const bool hidden = isProtected();
        const QString text = _xml.readElementText();
        if (!hidden) {
            return text;
        }
        // Decoding is strict because a dropped character would change how much keystream is taken
        // and garble the protected values that follow.
        const auto decoded = QByteArray::fromBase64Encoding(
            text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            malformed("a protected value is not Base64");
        }
        // Without an inner stream the marked value is only Base64, not encrypted.
        if (_stream == nullptr) {
            return QString::fromUtf8(*decoded);
        }
        QByteArray plain = _stream->reveal(*decoded);
        QString value = QString::fromUtf8(plain);
        wipe(plain.data(), static_cast<std::size_t>(plain.size()));
        return value;
    }

    // Past the current element. Protected values inside (a history entry's password) are
    // still revealed: each takes the next part of the one keystream.
    void skip() {
        // The element the reader stands on is the first open level. readValue() consumes a
        // protected Value up to its end tag, so depth must not rise for it; for other elements the
        // end tag undoes the rise.
        int depth = 1;
        while (depth > 0 && !_xml.atEnd()) {
            switch (_xml.readNext()) {
                case QXmlStreamReader::StartElement:
                    if (_xml.name() == u"Value" && isProtected()) {
                        readValue();
                    } else {
                        ++depth;
                    }
                    break;
                case QXmlStreamReader::EndElement:
                    --depth;
                    break;
                default:
                    break;
            }
        }
    }

    QByteArray readUuid() {
        // Decoded leniently, unlike protected values: a damaged UUID costs a link to an entry or
        // to the recycle bin, not the whole import.
        const auto decoded = QByteArray::fromBase64Encoding(_xml.readElementText().toLatin1());
        return decoded ? *decoded : QByteArray();
    }

    void readMeta() {
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"RecycleBinUUID") {
                // Only noted here and compared after the walk, so Meta may come before or behind
                // Root.
                _recycleBin = readUuid();
            } else {
                skip();
            }
        }
    }

    void readRoot() {
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"Group") {
                readGroup(-1, 0);
            } else {
                skip();
            }
        }
    }

    void readGroup(int parent, int depth) {
        // Top groups have depth 0, so 257 levels pass. The limit bounds the recursion, whose depth
        // the file decides.
        if (depth > maxGroupDepth) {
            malformed("groups are nested too deeply");
        }
        // An index is kept instead of a reference, since nested groups append to _groups and may
        // move its storage.
        const auto index = static_cast<int>(_groups.size());
        _groups.append(GroupNode{{}, {}, parent});
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"UUID") {
                _groups[index].uuid = readUuid();
            } else if (_xml.name() == u"Name") {
                _groups[index].name = _xml.readElementText();
            } else if (_xml.name() == u"Entry") {
                readEntry(index);
            } else if (_xml.name() == u"Group") {
                readGroup(index, depth + 1);
            } else {
                skip();
            }
        }
    }

    void readEntry(int group) {
        QList<ImportedField> strings;
        QList<ImportedAttachment> attachments;
        QByteArray uuid;
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"UUID") {
                uuid = readUuid();
            } else if (_xml.name() == u"String") {
                strings.append(readString());
            } else if (_xml.name() == u"Binary") {
                attachments.append(readBinary());
            } else {
                skip();  // History among them
            }
        }
        // Built only when the entry is complete: itemOf labels a one-time code with the title,
        // which may come after the code's fields.
        _items.append(PendingItem{itemOf(strings, std::move(attachments)), group, uuid});
    }

    ImportedField readString() {
        ImportedField field;
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"Key") {
                field.name = _xml.readElementText();
            } else if (_xml.name() == u"Value") {
                field.value = readValue();
            } else {
                skip();
            }
        }
        return field;
    }

    ImportedAttachment readBinary() {
        ImportedAttachment attachment;
        while (_xml.readNextStartElement()) {
            if (_xml.name() == u"Key") {
                attachment.name = _xml.readElementText();
            } else if (_xml.name() == u"Value") {
                const QStringView ref = _xml.attributes().value(QLatin1StringView("Ref"));
                if (ref.isNull()) {
                    // Content in place, as KDBX 3 kept it.
                    const auto decoded = QByteArray::fromBase64Encoding(
                        readValue().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                    if (!decoded) {
                        malformed("an attachment is not Base64");
                    }
                    attachment.data = *decoded;
                    continue;
                }
                bool ok = false;
                // Ref counts from 0 in the order of the inner header's attachment fields: with two
                // of them "0" and "1" are valid and "2" is refused.
                const int index = ref.toInt(&ok);
                if (!ok || index < 0 || index >= _binaries.size()) {
                    malformed("an attachment refers to no binary of the inner header");
                }
                attachment.data = _binaries[index];
                // Moves on to the end tag of Value; otherwise the loop would take that tag for the
                // end of Binary and stop early.
                _xml.readElementText();
            } else {
                skip();
            }
        }
        return attachment;
    }

    bool inRecycleBin(int group) const {
        // An absent or all-zero UUID means that there is no recycle bin. Without this test a group
        // lacking a UUID would match an empty _recycleBin and its entries would be skipped.
        if (_recycleBin.isEmpty() || isZero(_recycleBin)) {
            return false;
        }
        // Goes up through the parents, so entries in subfolders of the bin count as well.
        for (int at = group; at >= 0; at = _groups[at].parent) {
            if (_groups[at].uuid == _recycleBin) {
                return true;
            }
        }
        return false;
    }

    // The names from below the top group down to this one.
    QString folderOf(int group) const {
        // The top group is left out because its parent is -1: an entry in Root, Web, Mail gets
        // "Web/Mail", and one directly in Root an empty path.
        QStringList names;
        for (int at = group; at >= 0 && _groups[at].parent >= 0; at = _groups[at].parent) {
            names.prepend(_groups[at].name);
        }
        return names.join(u'/');
    }

    // Runs after the walk, because a reference may point to an entry further down in the document.
    ImportResult result() const {
        // References are resolved against the values as written, also those of the recycle bin.
        const References references(_items);
        ImportResult result;
        for (const PendingItem& pending : _items) {
            if (inRecycleBin(pending.group)) {
                result.skipped.append(SkippedItem{.title = pending.item.title,
                                                  .reason = QStringLiteral("запись в корзине"),
                                                  .code = QStringLiteral("DELETED")});
                continue;
            }
            // The copy is changed, not _items: references points into that list, and altered
            // originals would make the outcome depend on the order of the entries.
            ImportedItem item = pending.item;
            for (QString* text :
                 {&item.title, &item.username, &item.password, &item.url, &item.notes}) {
                *text = references.resolve(*text);
            }
            for (ImportedField& field : item.fields) {
                field.value = references.resolve(field.value);
            }
            item.folder = folderOf(pending.group);
            result.items.append(std::move(item));
        }
        return result;
    }

    // Wraps the caller's bytes without copying them. It is declared before _xml because members
    // are initialised in that order and _xml is built from it.
    QByteArray _bytes;
    QXmlStreamReader _xml;
    ProtectedStream* _stream;
    const QList<QByteArray>& _binaries;
    QByteArray _recycleBin;
    QList<GroupNode> _groups;
    QList<PendingItem> _items;
};

}  // namespace

ImportResult readPayload(QByteArrayView payload, const SodiumLibrary& sodium) {
    InnerHeader header = readInnerHeader(payload);
    if (!header.streamId) {
        malformed("the inner header names no stream for protected values");
    }
    // Stays empty for stream id 0. It and header are declared before reader, which keeps a pointer
    // to the stream and a reference to the header's binaries.
    std::optional<ProtectedStream> stream;
    switch (*header.streamId) {
        case noInnerStream:
            break;
        case chaCha20InnerStream:
            if (header.streamKey.isEmpty()) {
                malformed("the inner header has no key for protected values");
            }
            stream.emplace(sodium, header.streamKey);
            sodium.wipe(header.streamKey);
            break;
        case salsa20InnerStream:
            throw KdbxException(Code::unsupported,
                                "protected values hidden with Salsa20 are not supported");
        default:
            throw KdbxException(Code::unsupported, "the stream of protected values is not known");
    }
    DocumentReader reader(payload.sliced(header.end), stream ? &*stream : nullptr, header.binaries);
    return reader.read();
}

}  // namespace nimbral::import::kdbx
