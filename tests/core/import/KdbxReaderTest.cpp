// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The KDBX 4 reader against databases written by pykeepass (tests/core/import/make-kdbx.py, run
// at build time into NIMBRAL_KDBX_DIR): every cipher and key derivation, each key file format,
// version 4.1, with and without gzip, and an attachment over several HMAC blocks; then the files
// it must refuse, each with its own code.

#include "ImportTestPrinting.h"

#include "core/import/KdbxReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>

#include <optional>
#include <ostream>
#include <string>

using namespace nimbral::import;
using Code = KdbxException::Code;

namespace {

const QString password = QStringLiteral("Пароль 1 ünï €");

QByteArray fileOf(const QString& name) {
    QFile file(QStringLiteral(NIMBRAL_KDBX_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << name.toStdString();
        return {};
    }
    return file.readAll();
}

// The attachments as make-kdbx.py computes them.
QByteArray keyTxt() {
    return QByteArray("hello\0world\n", 12);
}
QByteArray photo() {
    QByteArray bytes(3000, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 37 + 11) % 256);
    }
    return bytes;
}
QByteArray large() {
    QByteArray bytes(5 * 1024 * 1024 / 2, '\0');
    for (qint64 i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7919 + i / 251) % 256);
    }
    return bytes;
}

ImportedItem item(QString title, QString username, QString password, QString folder) {
    ImportedItem item;
    item.title = std::move(title);
    item.username = std::move(username);
    item.password = std::move(password);
    item.folder = std::move(folder);
    return item;
}

// fill() of make-kdbx.py, in document order.
QList<ImportedItem> expectedItems() {
    ImportedItem mail = item("Mail", "anna@mail.example", "mail-secret", "Work/Mail");
    mail.totp = "otpauth://totp/Mail:anna?secret=JBSWY3DPEHPK3PXP&issuer=Mail";
    mail.attachments = {{"key.txt", keyTxt()}, {"photo.bin", photo()}};

    ImportedItem legacy = item("Legacy TOTP", "bob", "", "Work");
    legacy.totp =
        "otpauth://totp/Legacy%20TOTP?secret=GEZDGNBVGY3TQOJQ&period=60&digits=8&algorithm=SHA1";
    legacy.attachments = {{"same-key.txt", keyTxt()}};

    ImportedItem note = item("Secure note", "", "", "Личное");
    note.notes = "only notes here";
    note.notesOnly = true;

    ImportedItem after = item("After the bin", "carol", "last secret", "Личное");
    after.fields = {{"Answer", "сорок два"}};

    // Its protected password follows the protected one of its history.
    ImportedItem bank = item("Bank", "anna", "p@ss wörd €", "");
    bank.url = "https://bank.example";
    bank.notes = "first line\nsecond line";
    bank.fields = {{"PIN", "4242"}, {"Customer number", "12-34"}};

    ImportedItem keeOtp = item("KeeOtp", "dave", "otp secret", "");
    keeOtp.totp =
        "otpauth://totp/KeeOtp?secret=GEZDGNBVGY3TQOJQ&period=45&digits=8&algorithm=SHA256";

    // Its fields refer to Bank's.
    ImportedItem shared = item("Shared login", "anna", "p@ss wörd €", "Личное");
    shared.url = "see Bank and https://bank.example";
    shared.notes = "{REF:P@I:00000000000000000000000000000000}";

    ImportedItem timeOtp = item("KeePass TOTP", "erin", "", "");
    timeOtp.totp =
        "otpauth://totp/KeePass%20TOTP?secret=JBSWY3DPEHPK3PXP&period=60&digits=8&"
        "algorithm=SHA512";
    ImportedItem timeOtpDefaults = item("KeePass TOTP defaults", "frank", "", "");
    timeOtpDefaults.totp = "JBSWY3DPEHPK3PXP";
    ImportedItem steam = item("Steam", "gabe", "", "");
    steam.fields = {{"TOTP Seed", "GEZDGNBVGY3TQOJQ"}, {"TOTP Settings", "30;S"}};

    return {mail, legacy, note, after, shared, bank, keeOtp, timeOtp, timeOtpDefaults, steam};
}

QList<SkippedItem> expectedSkipped() {
    return {{"Old account", "запись в корзине", "DELETED"},
            {"In a deleted group", "запись в корзине", "DELETED"}};
}

struct OpenCase {
    const char* file;
    bool withPassword;
    const char* keyFile;  // nullptr: none
};

void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.file << (c.withPassword ? " with the password" : "")
         << (c.keyFile != nullptr ? std::string(" and ") + c.keyFile : std::string());
}

class KdbxOpens : public testing::TestWithParam<OpenCase> {};

TEST_P(KdbxOpens, ReadsEveryItemAsWritten) {
    const OpenCase& c = GetParam();
    std::optional<QByteArray> keyFile;
    if (c.keyFile != nullptr) {
        keyFile = fileOf(QString::fromLatin1(c.keyFile));
    }
    const ImportResult result = readKdbx(fileOf(QString::fromLatin1(c.file)),
                                         c.withPassword ? password : QString(), keyFile);
    EXPECT_EQ(result.items, expectedItems());
    EXPECT_EQ(result.skipped, expectedSkipped());
}

INSTANTIATE_TEST_SUITE_P(Kdbx, KdbxOpens,
                         testing::Values(OpenCase{"aes256-argon2d.kdbx", true, nullptr},
                                         OpenCase{"aes256-argon2id.kdbx", true, nullptr},
                                         OpenCase{"aes256-aeskdf.kdbx", true, nullptr},
                                         OpenCase{"chacha20-argon2d.kdbx", true, nullptr},
                                         OpenCase{"chacha20-argon2id.kdbx", true, nullptr},
                                         OpenCase{"chacha20-aeskdf.kdbx", true, nullptr},
                                         OpenCase{"argon2-version-10.kdbx", true, nullptr},
                                         OpenCase{"kdbx41.kdbx", true, nullptr},
                                         OpenCase{"uncompressed.kdbx", true, nullptr},
                                         OpenCase{"keyfile-xml1.kdbx", true, "keyfile-xml1.key"},
                                         OpenCase{"keyfile-xml2.kdbx", true, "keyfile-xml2.key"},
                                         OpenCase{"keyfile-raw32.kdbx", true, "keyfile-raw32.key"},
                                         OpenCase{"keyfile-hex64.kdbx", true, "keyfile-hex64.key"},
                                         OpenCase{"keyfile-other.kdbx", true, "keyfile-other.key"},
                                         // The first four key files stand for the same 32 bytes.
                                         OpenCase{"keyfile-hex64.kdbx", true, "keyfile-xml1.key"},
                                         OpenCase{"keyfile-xml1.kdbx", true, "keyfile-raw32.key"},
                                         OpenCase{"keyfile-only.kdbx", false, "keyfile-xml2.key"},
                                         OpenCase{"empty-password.kdbx", false,
                                                  "keyfile-raw32.key"}));

TEST(Kdbx, ReadsAnAttachmentSpanningSeveralBlocks) {
    const QByteArray file = fileOf("large.kdbx");
    ASSERT_GT(file.size(), 2 * 1024 * 1024);  // three HMAC blocks of at most 1 MiB
    const ImportResult result = readKdbx(file, password, std::nullopt);
    QList<ImportedItem> expected = expectedItems();
    ImportedItem big = item("Large", "", "", "");
    big.attachments = {{"large.bin", large()}};
    expected.append(big);
    EXPECT_EQ(result.items, expected);
}

TEST(Kdbx, LeavesReferencesThatGoRoundInALoopAsText) {
    const ImportResult result = readKdbx(fileOf("reference-loop.kdbx"), password, std::nullopt);
    ASSERT_EQ(result.items.size(), 2);
    for (const ImportedItem& item : result.items) {
        EXPECT_THAT(item.password.toStdString(),
                    testing::MatchesRegex("\\{REF:P@I:[0-9A-F]{32}\\}"));
    }
}

Code codeOf(QByteArrayView file, const QString& password,
            const std::optional<QByteArray>& keyFile = std::nullopt,
            const KdbxLimits& limits = {}) {
    try {
        readKdbx(file, password, keyFile, limits);
    } catch (const KdbxException& e) {
        return e.code();
    }
    ADD_FAILURE() << "the file was read";
    return Code::malformed;
}

struct CredentialsCase {
    const char* name;
    const char* file;
    const char* password;
    const char* keyFile;
};

TEST(Kdbx, RefusesWrongPasswordsAndKeyFiles) {
    const CredentialsCase cases[] = {
        {"wrong password", "chacha20-argon2id.kdbx", "Пароль 1 ünï", nullptr},
        {"wrong password, AES-KDF", "aes256-aeskdf.kdbx", "password", nullptr},
        {"no password", "aes256-argon2d.kdbx", "", nullptr},
        {"a key file too many", "aes256-argon2d.kdbx", "Пароль 1 ünï €", "keyfile-raw32.key"},
        {"no key file", "keyfile-xml2.kdbx", "Пароль 1 ünï €", nullptr},
        {"another key file", "keyfile-xml2.kdbx", "Пароль 1 ünï €", "keyfile-other.key"},
        {"a password too many", "keyfile-only.kdbx", "Пароль 1 ünï €", "keyfile-xml2.key"},
    };
    for (const CredentialsCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> keyFile;
        if (c.keyFile != nullptr) {
            keyFile = fileOf(QString::fromLatin1(c.keyFile));
        }
        EXPECT_EQ(
            codeOf(fileOf(QString::fromLatin1(c.file)), QString::fromUtf8(c.password), keyFile),
            Code::wrongKey);
    }
}

TEST(Kdbx, ChecksTheHashOfAnXmlKeyFileWhenItHasOne) {
    const QByteArray keyFile = fileOf("keyfile-xml2.key");
    const qsizetype hash = keyFile.indexOf("Hash=\"");
    ASSERT_GE(hash, 0);
    QByteArray wrongHash = keyFile;
    wrongHash[hash + 6] = wrongHash[hash + 6] == '0' ? '1' : '0';
    EXPECT_EQ(codeOf(fileOf("keyfile-xml2.kdbx"), password, wrongHash), Code::invalidKeyFile);

    const QByteArray noHash =
        QByteArray(keyFile).remove(hash, keyFile.indexOf('"', hash + 6) + 1 - hash);
    EXPECT_EQ(readKdbx(fileOf("keyfile-xml2.kdbx"), password, noHash).items, expectedItems());
}

// Where the outer header ends: after its end field (id 0, four bytes "\r\n\r\n").
qsizetype headerEnd(const QByteArray& file) {
    const qsizetype end = file.indexOf(QByteArray("\x00\x04\x00\x00\x00\r\n\r\n", 9));
    return end < 0 ? -1 : end + 9;
}

TEST(Kdbx, RefusesATruncatedFile) {
    const QByteArray file = fileOf("uncompressed.kdbx");
    const qsizetype header = headerEnd(file);
    ASSERT_GT(header, 12);
    const qsizetype cuts[] = {
        6,                 // inside the second signature
        10,                // inside the version
        40,                // inside the header fields
        header,            // before the header's hash
        header + 40,       // inside the header's HMAC
        header + 64 + 3,   // inside the first block's HMAC
        file.size() / 2,   // inside the first block's data
        file.size() - 36,  // before the last, empty block
        file.size() - 1,   // inside the last block's size
    };
    for (const qsizetype cut : cuts) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(codeOf(file.first(cut), password), Code::truncated);
    }
}

TEST(Kdbx, RefusesATamperedFile) {
    const QByteArray file = fileOf("chacha20-argon2id.kdbx");
    const qsizetype header = headerEnd(file);
    ASSERT_GT(header, 12);
    const struct {
        const char* name;
        qsizetype at;
        Code code;
    } cases[] = {
        {"a header field", 20, Code::tampered},
        {"the header's hash", header + 5, Code::tampered},
        {"the first block's HMAC", header + 64 + 1, Code::tampered},
        {"the first block's data", header + 64 + 36 + 100, Code::tampered},
        {"the last block's HMAC", file.size() - 20, Code::tampered},
        // The header's HMAC is how a wrong key shows: a changed one looks the same.
        {"the header's HMAC", header + 40, Code::wrongKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray changed = file;
        changed[c.at] = static_cast<char>(changed[c.at] ^ 0x01);
        EXPECT_EQ(codeOf(changed, password), c.code);
    }
}

// The blocks of the HMAC block stream: where each starts, the last (empty) one included.
QList<qsizetype> blockStarts(const QByteArray& file) {
    QList<qsizetype> starts;
    for (qsizetype at = headerEnd(file) + 64; at + 36 <= file.size();) {
        starts.append(at);
        const auto* size = reinterpret_cast<const unsigned char*>(file.constData() + at + 32);
        const qsizetype length = size[0] | size[1] << 8 | size[2] << 16 | qsizetype(size[3]) << 24;
        if (length == 0) {
            break;
        }
        at += 36 + length;
    }
    return starts;
}

TEST(Kdbx, RefusesBlocksMovedOrDropped) {
    const QByteArray file = fileOf("large.kdbx");
    const QList<qsizetype> starts = blockStarts(file);
    ASSERT_GE(starts.size(), 4);  // three blocks of data and the empty one
    const auto block = [&](int i) { return file.mid(starts[i], starts[i + 1] - starts[i]); };
    const QByteArray head = file.first(starts[0]);
    const QByteArray last = file.sliced(starts.last());

    // Each block's HMAC covers its index, so no block can take another's place.
    EXPECT_EQ(codeOf(head + block(1) + block(0) + block(2) + last, password), Code::tampered);
    EXPECT_EQ(codeOf(head + block(0) + block(2) + last, password), Code::tampered);
    EXPECT_EQ(codeOf(head + block(0) + last, password), Code::tampered);
}

TEST(Kdbx, RefusesFilesThatAreNotKdbx4) {
    QByteArray kdbx3 = fileOf("aes256-argon2d.kdbx");
    kdbx3[8] = 1;  // version 3.1
    kdbx3[10] = 3;
    QByteArray kdbx42 = fileOf("aes256-argon2d.kdbx");
    kdbx42[8] = 2;
    const QByteArray kdb = QByteArray::fromHex("03d9a29a65fb4bb5") + QByteArray(120, '\0');
    const QByteArray zip = QByteArray::fromHex("504b0304") + QByteArray(200, 'x');
    const struct {
        const char* name;
        QByteArray file;
        Code code;
    } cases[] = {
        {"empty", QByteArray(), Code::notKdbx},
        {"a text", "hello, this is not a database", Code::notKdbx},
        {"a zip file", zip, Code::notKdbx},
        {"KDBX 3.1", kdbx3, Code::unsupportedVersion},
        {"KDBX 4.2", kdbx42, Code::unsupportedVersion},
        {"KeePass 1", kdb, Code::unsupportedVersion},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(c.file, password), c.code);
    }
    try {
        readKdbx(kdbx3, password, std::nullopt);
        ADD_FAILURE() << "KDBX 3.1 was read";
    } catch (const KdbxException& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr("only KDBX 4 is supported"));
    }
}

// make-kdbx.py's Argon2: 1 MiB, 2 passes, 2 lanes; AES-KDF: 2000 rounds.
TEST(Kdbx, RefusesAKeyDerivationBeyondTheLimitsAndAcceptsOneAtThem) {
    KdbxLimits atCost;
    atCost.maxArgon2MemoryBytes = 1024 * 1024;
    atCost.maxArgon2Iterations = 2;
    atCost.maxArgon2Parallelism = 2;
    atCost.maxAesKdfRounds = 2000;
    EXPECT_EQ(readKdbx(fileOf("aes256-argon2id.kdbx"), password, std::nullopt, atCost).items,
              expectedItems());
    EXPECT_EQ(readKdbx(fileOf("aes256-aeskdf.kdbx"), password, std::nullopt, atCost).items,
              expectedItems());

    const struct {
        const char* name;
        const char* file;
        KdbxLimits limits;
    } cases[] = {
        {"memory", "aes256-argon2id.kdbx",
         [&] {
             KdbxLimits l = atCost;
             l.maxArgon2MemoryBytes -= 1024;
             return l;
         }()},
        {"passes", "chacha20-argon2d.kdbx",
         [&] {
             KdbxLimits l = atCost;
             l.maxArgon2Iterations = 1;
             return l;
         }()},
        {"lanes", "aes256-argon2d.kdbx",
         [&] {
             KdbxLimits l = atCost;
             l.maxArgon2Parallelism = 1;
             return l;
         }()},
        {"rounds", "chacha20-aeskdf.kdbx",
         [&] {
             KdbxLimits l = atCost;
             l.maxAesKdfRounds = 1999;
             return l;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeOf(fileOf(QString::fromLatin1(c.file)), password, std::nullopt, c.limits),
                  Code::kdfTooCostly);
    }
}

TEST(Kdbx, RefusesAPayloadThatUnpacksBeyondTheLimit) {
    KdbxLimits small;
    small.maxPayloadBytes = 4096;  // the XML alone is larger
    EXPECT_EQ(codeOf(fileOf("chacha20-argon2d.kdbx"), password, std::nullopt, small),
              Code::malformed);
    EXPECT_EQ(codeOf(fileOf("uncompressed.kdbx"), password, std::nullopt, small), Code::malformed);
}

}  // namespace
