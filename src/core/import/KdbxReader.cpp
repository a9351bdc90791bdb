// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/KdbxReader.h"

#include "core/crypto/GuardedBytes.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/import/KdbxCrypto.h"
#include "core/import/KdbxPayload.h"

#include <QHash>
#include <QXmlStreamReader>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace nimbral::import {

namespace {

using Code = KdbxException::Code;
using namespace kdbx;

// Opens a KDBX 4 file: verifies it, decrypts and unpacks it, and hands the result to readPayload.
// readKdbx runs the steps in a fixed order: signatures and version, header fields and hash,
// parameter checks, key derivation, block MACs, decryption, unpacking. Cheap checks come before
// the costly derivation, and data is decrypted only after its MACs match. keyFileKey, compositeKey
// and transformedKey form the chain from the user's input to the key. Header fields stay views
// into the file's bytes, which must live through the call.
constexpr quint32 signature1 = 0x9AA2D903;
// These numbers are compared after u32At, so the file has their lowest byte first: signature1
// stands there as 03 D9 A2 9A. The second one tells the formats apart, and older ones are refused
// as an unsupported version, not as a foreign file.
constexpr quint32 signature2Kdbx = 0xB54BFB67;
constexpr quint32 signature2PreRelease = 0xB54BFB66;
constexpr quint32 signature2Kdb = 0xB54BFB65;

// Raw UUID bytes, compared directly with the header's cipher field and with $UUID of the key
// derivation parameters. Twofish is listed only to be refused with a message of its own.
const QByteArray aes256Cipher = QByteArray::fromHex("31c1f2e6bf714350be5805216afc5aff");
const QByteArray chaCha20Cipher = QByteArray::fromHex("d6038a2b8b6f4cb5a524339a31dbb59a");
const QByteArray twofishCipher = QByteArray::fromHex("ad68f29f576f4bb9a36ad47af965346c");
const QByteArray argon2dKdf = QByteArray::fromHex("ef636ddf8c29444b91f7a9a403e30a0c");
const QByteArray argon2idKdf = QByteArray::fromHex("9e298b1956db4773b23dfc3ec6f0a1e6");
const QByteArray aesKdf = QByteArray::fromHex("c9d9f39a628a4460bf740d08c18a4fea");

// Being noreturn, it lets functions such as transformedKey end in a call to it without a return
// value.
[[noreturn]] void fail(Code code, const std::string& what) {
    throw KdbxException(code, what);
}

// Like the two readers below it checks no length; Cursor does that in take(). The bytes go through
// unsigned char, as a negative char would set the high bits of the result.
quint16 u16At(const char* data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return quint16(bytes[0] | bytes[1] << 8);
}

quint32 u32At(const char* data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
           quint32(bytes[3]) << 24;
}

quint64 u64At(const char* data) {
    return quint64(u32At(data)) | quint64(u32At(data + 4)) << 32;
}

// Lowest byte first: 258 gives 02 01 and six zero bytes. Block indices enter the hashes in this
// form.
QByteArray littleEndian64(quint64 value) {
    QByteArray out(8, '\0');
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>(value >> (8 * i));
    }
    return out;
}

// The view borrows the digest's bytes, so the digest has to outlive it.
QByteArrayView viewOf(const auto& digest) {
    return QByteArrayView(reinterpret_cast<const char*>(digest.data()),
                          static_cast<qsizetype>(digest.size()));
}

// Reads fields in order; running out is `code` (truncated outside the authenticated parts,
// malformed within them). No length is trusted beyond the bytes that are there.
class Cursor {
public:
    Cursor(QByteArrayView data, Code code) : _data(data), _code(code) {}

    qsizetype position() const { return _position; }
    qsizetype remaining() const { return _data.size() - _position; }

    // Hands out the next bytes as a view, not a copy. The typed readers below go through it, so
    // this is their bounds check. It compares in 64 bits before the size is narrowed, so a huge
    // length fails here instead of turning negative.
    QByteArrayView take(quint64 size) {
        if (size > static_cast<quint64>(remaining())) {
            fail(_code, _code == Code::truncated ? "the file ends inside the database"
                                                 : "a field is longer than its container");
        }
        const QByteArrayView out = _data.sliced(_position, static_cast<qsizetype>(size));
        _position += static_cast<qsizetype>(size);
        return out;
    }
    quint8 u8() { return static_cast<quint8>(take(1)[0]); }
    quint16 u16() { return u16At(take(2).data()); }
    quint32 u32() { return u32At(take(4).data()); }

private:
    QByteArrayView _data;
    Code _code;
    qsizetype _position = 0;
};

// The type byte is stored unchecked, because the expected type is known only when KdfParameters is
// asked for the value. value points into the header.
struct Variant {
    quint8 type = 0;
    QByteArrayView value;
};

// The KDF parameters: a VariantDictionary (version 1.x; typed, named values).
QHash<QString, Variant> readVariantDictionary(QByteArrayView data) {
    Cursor cursor(data, Code::malformed);
    const quint16 version = cursor.u16();
    // Only the high byte counts: 0x01FF still passes, 0x0200 is refused.
    if ((version & 0xFF00) > 0x0100) {
        fail(Code::unsupported, "the key derivation parameters are of a newer version");
    }
    QHash<QString, Variant> values;
    for (;;) {
        // An entry is a type byte, then name and value, each behind its four-byte length; type 0
        // stands alone and ends the list. Without it the cursor runs out, which is reported as
        // malformed. A repeated name keeps the last value.
        const quint8 type = cursor.u8();
        if (type == 0) {
            return values;
        }
        const QByteArrayView name = cursor.take(cursor.u32());
        const QByteArrayView value = cursor.take(cursor.u32());
        values.insert(QString::fromUtf8(name), Variant{type, value});
    }
}

// Checks presence, type and size when a value is asked for, so entries that the chosen derivation
// does not use are not judged.
class KdfParameters {
public:
    explicit KdfParameters(QHash<QString, Variant> values) : _values(std::move(values)) {}

    bool has(const QString& name) const { return _values.contains(name); }

    QByteArrayView bytes(const QString& name, bool required = true) const {
        return value(name, 0x42, required);
    }
    quint32 u32(const QString& name) const {
        const QByteArrayView data = value(name, 0x04, true);
        if (data.size() != 4) {
            fail(Code::malformed, "a key derivation parameter has the wrong size");
        }
        return u32At(data.data());
    }
    quint64 u64(const QString& name) const {
        const QByteArrayView data = value(name, 0x05, true);
        if (data.size() != 8) {
            fail(Code::malformed, "a key derivation parameter has the wrong size");
        }
        return u64At(data.data());
    }

private:
    QByteArrayView value(const QString& name, quint8 type, bool required) const {
        const auto found = _values.find(name);
        if (found == _values.end()) {
            if (required) {
                fail(Code::malformed, "a key derivation parameter is missing");
            }
            // A missing optional value reads as an empty view, the same as the default in
            // Argon2Input.
            return {};
        }
        if (found->type != type) {
            fail(Code::malformed, "a key derivation parameter has the wrong type");
        }
        return found->value;
    }

    QHash<QString, Variant> _values;
};

bool isHex(QByteArrayView text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

// The key file's 32 bytes (or, for an XML key file of version 1.0, its data as written).
// An XML key file is one whose root is KeyFile; any other file is raw bytes.
QByteArray keyFileKey(const QByteArray& file) {
    // The file is tried as XML first. Other content fails to parse or has another root and falls
    // through to the size tests; once the root is KeyFile, an error further on is reported and the
    // file is no longer taken as raw bytes.
    QXmlStreamReader xml(file);
    if (xml.readNextStartElement() && xml.name() == u"KeyFile") {
        QString version;
        QString data;
        QString hash;
        while (xml.readNextStartElement()) {
            if (xml.name() == u"Meta" || xml.name() == u"Key") {
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"Version") {
                        version = xml.readElementText().trimmed();
                    } else if (xml.name() == u"Data") {
                        hash = xml.attributes().value(QLatin1StringView("Hash")).toString();
                        data = xml.readElementText();
                    } else {
                        xml.skipCurrentElement();
                    }
                }
            } else {
                xml.skipCurrentElement();
            }
        }
        // The loops also end on an error, with whatever was read until then, so this test has to
        // come before the data is used.
        if (xml.hasError()) {
            fail(Code::invalidKeyFile, "the XML key file is not well-formed");
        }
        if (version.startsWith(u"1.0")) {
            const auto key = QByteArray::fromBase64Encoding(
                data.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!key || key.decoded.isEmpty()) {
                fail(Code::invalidKeyFile, "the XML key file's data is not Base64");
            }
            return *key;
        }
        if (version.startsWith(u"2.0")) {
            QByteArray hex;
            for (QChar c : data) {
                if (!c.isSpace()) {
                    hex.append(c.toLatin1());
                }
            }
            // fromHex skips characters that are not hex digits, so the text itself is tested too:
            // exactly 64 digits, which make 32 bytes. The Hash attribute is compared with the
            // first four bytes of the key's SHA-256.
            const QByteArray key = QByteArray::fromHex(hex);
            const Sha256 check = sha256({key});
            // The hash (of the data, for typing errors) may be left out.
            if (hex.size() != 64 || !isHex(hex) ||
                (!hash.isEmpty() &&
                 QByteArray::fromHex(hash.toLatin1()) != viewOf(check).first(4))) {
                fail(Code::invalidKeyFile, "the XML key file's data does not match its hash");
            }
            return key;
        }
        fail(Code::invalidKeyFile, "the XML key file is of an unknown version");
    }
    // Decided by size: 32 bytes are the key itself, 64 hex digits its hex form, and anything else,
    // 64 bytes of other content included, is hashed down to 32.
    if (file.size() == 32) {
        return file;
    }
    if (file.size() == 64 && isHex(file)) {
        return QByteArray::fromHex(file);
    }
    const Sha256 hash = sha256({file});
    return viewOf(hash).toByteArray();
}

// SHA-256 over the SHA-256 of the password (when there is one) and the key file's key (when
// there is one).
GuardedBytes compositeKey(const std::shared_ptr<const SodiumLibrary>& sodium,
                          const QString& password, bool emptyPasswordPart,
                          const std::optional<QByteArray>& keyFile) {
    // A part that is not used stays empty and adds nothing to the hash below. With a password
    // alone the composite is therefore the SHA-256 of the password's SHA-256.
    QByteArray passwordHash;
    QByteArray fileKey;
    ScopedWipe wipePasswordHash(*sodium, passwordHash);
    ScopedWipe wipeFileKey(*sodium, fileKey);
    if (!password.isEmpty() || emptyPasswordPart) {
        QByteArray utf8 = password.toUtf8();
        ScopedWipe wipeUtf8(*sodium, utf8);
        Sha256 hash = sha256({utf8});
        passwordHash = viewOf(hash).toByteArray();
        wipe(hash.data(), hash.size());
    }
    if (keyFile) {
        fileKey = keyFileKey(*keyFile);
    }
    // The order is fixed, password before key file; swapped parts would give another key.
    Sha256 composite = sha256({passwordHash, fileKey});
    GuardedBytes key = GuardedBytes::copyOf(sodium, viewOf(composite));
    wipe(composite.data(), composite.size());
    return key;
}

// Picks the derivation by $UUID and returns 32 bytes. The costs are compared with limits before
// anything runs, because they come from a header that is not yet authenticated: its HMAC can only
// be checked with the key made here.
GuardedBytes transformedKey(const std::shared_ptr<const SodiumLibrary>& sodium,
                            const KdfParameters& kdf, const GuardedBytes& composite,
                            const KdbxLimits& limits) {
    const QByteArrayView uuid = kdf.bytes(QStringLiteral("$UUID"));
    GuardedBytes out(sodium, 32);
    if (uuid == argon2dKdf || uuid == argon2idKdf) {
        const quint64 memory = kdf.u64(QStringLiteral("M"));
        const quint64 iterations = kdf.u64(QStringLiteral("I"));
        const quint32 parallelism = kdf.u32(QStringLiteral("P"));
        if (memory > limits.maxArgon2MemoryBytes || iterations > limits.maxArgon2Iterations ||
            parallelism > limits.maxArgon2Parallelism) {
            fail(Code::kdfTooCostly, "the key derivation asks for more than this reader allows");
        }
        Argon2Input input;
        input.id = uuid == argon2idKdf;
        input.salt = kdf.bytes(QStringLiteral("S"));
        input.secret = kdf.bytes(QStringLiteral("K"), false);
        input.associatedData = kdf.bytes(QStringLiteral("A"), false);
        input.iterations = static_cast<std::uint32_t>(iterations);
        // M is given in bytes while Argon2 counts KiB: 67108864 becomes 65536.
        input.memoryKiB = static_cast<std::uint32_t>(memory / 1024);
        input.parallelism = parallelism;
        input.version = kdf.u32(QStringLiteral("V"));
        // 0x10 and 0x13 are Argon2's own numbers for its versions 1.0 and 1.3.
        if (input.version != 0x10 && input.version != 0x13) {
            fail(Code::unsupported, "the Argon2 version is not known");
        }
        const char* reason = nullptr;
        const GuardedBytes::ReadAccess key = composite.read();
        const GuardedBytes::WriteAccess result = out.write();
        if (!argon2(input, key.data(), result.data(), &reason)) {
            fail(Code::malformed, std::string("Argon2 refuses the parameters: ") + reason);
        }
        return out;
    }
    if (uuid == aesKdf) {
        const quint64 rounds = kdf.u64(QStringLiteral("R"));
        const QByteArrayView seed = kdf.bytes(QStringLiteral("S"));
        if (seed.size() != 32) {
            fail(Code::malformed, "the AES-KDF seed is not 32 bytes");
        }
        if (rounds > limits.maxAesKdfRounds) {
            fail(Code::kdfTooCostly, "the key derivation asks for more than this reader allows");
        }
        // aesKdfRounds works in place and the composite is only lent to this function, so the
        // rounds run on a clone.
        GuardedBytes work = composite.clone();
        {
            // The inner scope ends the write access before the same buffer is opened for reading.
            const GuardedBytes::WriteAccess bytes = work.write();
            aesKdfRounds(bytes.data(), seed, rounds);
        }
        const GuardedBytes::ReadAccess rounded = work.read();
        // The outcome of the rounds is hashed once more, and that hash is the transformed key.
        Sha256 hash = sha256({rounded.view()});
        {
            const GuardedBytes::WriteAccess result = out.write();
            std::memcpy(result.data(), hash.data(), hash.size());
        }
        wipe(hash.data(), hash.size());
        return out;
    }
    fail(Code::unsupported, "the key derivation is not known");
}

// The key of block `index` of the HMAC block stream (the header's is index 2^64-1).
Sha512 blockKey(quint64 index, const GuardedBytes& hmacBase) {
    const GuardedBytes::ReadAccess base = hmacBase.read();
    // The index goes in front of the base, which gives each block a key of its own. The caller
    // wipes the result.
    return sha512({littleEndian64(index), base.view()});
}

// Unpacks into a buffer that doubles up to maxSize, so a small input that expands enormously is
// stopped at the limit.
QByteArray gunzip(QByteArrayView packed, qsizetype maxSize) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper instead of its own.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        throw std::bad_alloc();
    }
    // Set up only after the initialisation succeeded; it releases zlib's state on each way out,
    // exceptions included.
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> end(&stream, &inflateEnd);
    QByteArray out;
    // Starts at four times the packed size, but at least 4096 and at most maxSize: under a large
    // limit 1000 packed bytes start at 4096 and 10000 at 40000.
    out.resize(std::min<qsizetype>(maxSize, std::max<qsizetype>(packed.size() * 4, 4096)));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    qsizetype produced = 0;
    // What was unpacked before a failure is plain text of the database too.
    struct WipeOnFailure {
        QByteArray& bytes;
        bool done = false;
        ~WipeOnFailure() {
            // The guard is declared after out and so is destroyed first, while the bytes still
            // exist.
            if (!done) {
                wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
            }
        }
    } wipeOnFailure{out};
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= maxSize) {
                fail(Code::malformed, "the payload unpacks to more than this reader allows");
            }
            out.resize(std::min<qsizetype>(maxSize, out.size() * 2));
        }
        // avail_out is narrower than qsizetype, so a very large gap is offered to zlib in pieces.
        const qsizetype room =
            std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        stream.avail_out = static_cast<uInt>(room);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // inflate leaves in avail_out what it did not fill; the difference is what this round
        // produced.
        produced += room - static_cast<qsizetype>(stream.avail_out);
        if (result == Z_STREAM_END) {
            break;
        }
        // There is room for output at this point, so a buffer error with no input left means that
        // the gzip stream stops before its end.
        if (result == Z_BUF_ERROR && stream.avail_in == 0) {
            fail(Code::malformed, "the compressed payload ends early");
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            fail(Code::malformed, "the payload is not valid gzip");
        }
    }
    out.resize(produced);
    wipeOnFailure.done = true;
    return out;
}

}  // namespace

ImportResult readKdbx(QByteArrayView file, const QString& password,
                      const std::optional<QByteArray>& keyFile, const KdbxLimits& limits) {
    // The signatures first: a short file is only "truncated" when what it has is KDBX.
    Cursor cursor(file, Code::truncated);
    if (file.size() < 4 || u32At(file.data()) != signature1) {
        fail(Code::notKdbx, "the file is not a KDBX database");
    }
    cursor.take(4);
    const quint32 signature2 = cursor.u32();
    if (signature2 == signature2Kdb || signature2 == signature2PreRelease) {
        fail(Code::unsupportedVersion, "only KDBX 4 is supported");
    }
    if (signature2 != signature2Kdbx) {
        fail(Code::notKdbx, "the file is not a KDBX database");
    }
    // The minor number comes first in the file: 01 00 04 00 is version 4.1.
    const quint16 minor = cursor.u16();
    const quint16 major = cursor.u16();
    if (major != 4) {
        fail(Code::unsupportedVersion, "only KDBX 4 is supported");
    }
    if (minor > 1) {
        fail(Code::unsupportedVersion, "KDBX 4." + std::to_string(minor) + " is not supported");
    }

    // Filled from the header fields in whatever order they come; a repeated field replaces the
    // earlier one. A missing field leaves its variable empty and is caught by the checks after the
    // header hash.
    QByteArrayView cipherId;
    std::optional<quint32> compression;
    QByteArrayView masterSeed;
    QByteArrayView iv;
    std::optional<QHash<QString, Variant>> kdfValues;
    for (;;) {
        const quint8 id = cursor.u8();
        // The end field's data is taken before the break, so it still belongs to the header that
        // the hash and the HMAC cover.
        const QByteArrayView data = cursor.take(cursor.u32());
        if (id == 0) {
            break;
        }
        switch (id) {
            case 2:
                cipherId = data;
                break;
            case 3:
                if (data.size() != 4) {
                    fail(Code::malformed, "the compression flags are not four bytes");
                }
                compression = u32At(data.data());
                break;
            case 4:
                masterSeed = data;
                break;
            case 7:
                iv = data;
                break;
            case 11:
                kdfValues = readVariantDictionary(data);
                break;
            default:
                break;  // a comment, public custom data
        }
    }
    // Has to be cut off before the two check values are read: it runs from the first signature
    // through the end field, and both checks are computed over exactly these bytes.
    const QByteArrayView header = file.first(cursor.position());
    const QByteArrayView headerHash = cursor.take(32);
    const QByteArrayView headerHmac = cursor.take(32);
    // This hash needs no key, so damage is told apart from a wrong password; the HMAC further down
    // ties the header to the key.
    const Sha256 expectedHash = sha256({header});
    if (!sameBytes(viewOf(expectedHash), headerHash)) {
        fail(Code::tampered, "the header was changed or damaged: its hash does not match");
    }

    const bool chaCha20 = cipherId == chaCha20Cipher;
    if (cipherId == twofishCipher) {
        fail(Code::unsupported, "databases encrypted with Twofish are not supported");
    }
    if (!chaCha20 && cipherId != aes256Cipher) {
        fail(Code::unsupported, "the database's cipher is not known");
    }
    // ChaCha20 takes a 12-byte nonce, AES-CBC a 16-byte block. A header without the field fails
    // here too, since the view is then empty.
    if (iv.size() != (chaCha20 ? 12 : 16)) {
        fail(Code::malformed, "the encryption IV has the wrong size");
    }
    if (!compression || *compression > 1) {
        fail(Code::unsupported, "the database's compression is not known");
    }
    if (masterSeed.size() != 32) {
        fail(Code::malformed, "the master seed is not 32 bytes");
    }
    if (!kdfValues) {
        fail(Code::malformed, "the header has no key derivation parameters");
    }

    const std::shared_ptr<const SodiumLibrary> sodium = SodiumLibrary::load();
    const KdfParameters kdf(std::move(*kdfValues));
    // unlocks() writes both keys. Each attempt overwrites them, so after a success they belong to
    // the variant that fitted.
    GuardedBytes masterKey(sodium, 32);
    GuardedBytes hmacBase(sodium, 64);
    // The key's parts are the password's and the key file's. An empty password is left out, as
    // KeePassXC and pykeepass do; KeePass itself can keep it as a part, so that is tried second.
    const auto unlocks = [&](bool emptyPasswordPart) {
        GuardedBytes transformed;
        {
            const GuardedBytes composite =
                compositeKey(sodium, password, emptyPasswordPart, keyFile);
            transformed = transformedKey(sodium, kdf, composite, limits);
        }
        {
            const GuardedBytes::ReadAccess key = transformed.read();
            // Two keys come from the same input: the encryption key is the SHA-256 of seed and
            // transformed key, the base of the MAC keys the SHA-512 of both with a byte 01 behind
            // them.
            Sha256 master = sha256({masterSeed, key.view()});
            Sha512 base = sha512({masterSeed, key.view(), QByteArrayView("\x01", 1)});
            std::memcpy(masterKey.write().data(), master.data(), master.size());
            std::memcpy(hmacBase.write().data(), base.data(), base.size());
            wipe(master.data(), master.size());
            wipe(base.data(), base.size());
        }
        // The header's HMAC is the test of the key: it is computed from the base just derived, so
        // a wrong password shows before any block is read.
        Sha512 key = blockKey(std::numeric_limits<quint64>::max(), hmacBase);
        const Sha256 mac = hmacSha256(viewOf(key), {header});
        wipe(key.data(), key.size());
        return sameBytes(viewOf(mac), headerHmac);
    };
    // The second attempt runs only for an empty password, where the flag changes the composite.
    // For any other password it would repeat the costly derivation with the same outcome.
    if (!unlocks(false) && !(password.isEmpty() && unlocks(true))) {
        fail(Code::wrongKey, "the password or the key file is wrong");
    }

    // The HMAC block stream: each block's MAC covers its index, size and data, so a block
    // moved, cut, dropped or changed fails; the stream ends with an empty block.
    QByteArray cipherText;
    for (quint64 index = 0;; ++index) {
        const QByteArrayView mac = cursor.take(32);
        const QByteArrayView sizeBytes = cursor.take(4);
        // A file that ends inside a block, or before the empty one, fails in take() as truncated.
        const QByteArrayView data = cursor.take(u32At(sizeBytes.data()));
        Sha512 key = blockKey(index, hmacBase);
        const Sha256 expected = hmacSha256(viewOf(key), {littleEndian64(index), sizeBytes, data});
        wipe(key.data(), key.size());
        // Checked before the data is appended, and for the empty block too, so the decryption gets
        // only verified bytes and the end mark itself is covered.
        if (!sameBytes(viewOf(expected), mac)) {
            fail(Code::tampered, "block " + std::to_string(index) +
                                     " was changed or damaged: its HMAC does not match");
        }
        if (data.isEmpty()) {
            break;
        }
        cipherText.append(data);
    }

    QByteArray plain;
    ScopedWipe wipePlain(*sodium, plain);
    {
        const GuardedBytes::ReadAccess key = masterKey.read();
        if (chaCha20) {
            // A stream cipher needs no padding, so the output is as long as the input; its block
            // counter starts at 0.
            plain.resize(cipherText.size());
            sodium->api().crypto_stream_chacha20_ietf_xor_ic(
                reinterpret_cast<unsigned char*>(plain.data()),
                reinterpret_cast<const unsigned char*>(cipherText.constData()),
                static_cast<unsigned long long>(cipherText.size()),
                reinterpret_cast<const unsigned char*>(iv.data()), 0, key.data());
        } else if (!aes256CbcDecrypt(key.view(), iv, cipherText, plain)) {
            // The MACs have matched by now, so this does not stem from a wrong password.
            fail(Code::malformed, "the payload's padding is not valid");
        }
    }
    if (*compression == 1) {
        QByteArray unpacked = gunzip(plain, limits.maxPayloadBytes);
        // The packed bytes are decrypted content as well, so they are wiped before plain takes
        // over the unpacked ones.
        sodium->wipe(plain);
        plain = std::move(unpacked);
    } else if (plain.size() > limits.maxPayloadBytes) {
        // Uncompressed data is held to the same limit that gunzip enforces while unpacking.
        fail(Code::malformed, "the payload is larger than this reader allows");
    }
    // plain stays alive during the call, as the XML reader works on these bytes without copying
    // them.
    return kdbx::readPayload(plain, *sodium);
}

}  // namespace nimbral::import
