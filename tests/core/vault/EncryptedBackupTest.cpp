// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/FormatException.h"
#include "core/vault/EncryptedBackup.h"
#include "core/vault/VaultRepositoryException.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

QByteArray fixtureBackup() {
    return test::readFixture(QStringLiteral("reference-backup.json"));
}

// Folds the outcome of a read into one string, so that tests can compare acceptance, a repository
// code and a parse failure alike. Exceptions of other types pass through and fail the test.
QString codeOf(QByteArrayView text) {
    try {
        EncryptedBackup::read(text);
    } catch (const VaultRepositoryException& e) {
        return e.code();
    } catch (const FormatException&) {
        return QStringLiteral("FormatException");
    }
    return QStringLiteral("accepted");
}

// A valid backup padded with trailing white space (still valid JSON) to exactly `bytes` bytes.
QByteArray paddedBackup(qsizetype bytes) {
    QByteArray text = fixtureBackup().trimmed();
    // The requested size must be at least that of the trimmed fixture; with a smaller one nothing
    // is appended and the result is longer than asked for.
    text.append(QByteArray(bytes - text.size(), ' '));
    return text;
}

TEST(EncryptedBackupTest, ReadsTheReferenceBackup) {
    const EncryptedVaultBundle bundle = EncryptedBackup::read(fixtureBackup());
    const EncryptedVaultBundle reference = EncryptedVaultBundle::fromJsonText(
        test::readFixture(QStringLiteral("reference-bundle.json")));
    // Both sides are serialized again by the same code, so differences in white space between the
    // two fixture files don't matter.
    EXPECT_EQ(bundle.toJsonText(), reference.toJsonText());
}

TEST(EncryptedBackupTest, SizeLimitCountsUtf8Bytes) {
    // The limit is inclusive: exactly kMaxBytes is read, one byte more is refused.
    EXPECT_EQ(codeOf(paddedBackup(EncryptedBackup::kMaxBytes)), QStringLiteral("accepted"));
    EXPECT_EQ(codeOf(paddedBackup(EncryptedBackup::kMaxBytes + 1)),
              QStringLiteral("BACKUP_TOO_LARGE"));

    // Fewer characters than the limit, more bytes: Cyrillic letters take two bytes each.
    const QString cyrillic = QString(EncryptedBackup::kMaxBytes / 2 + 1, QChar(0x0436));
    ASSERT_LT(cyrillic.size(), EncryptedBackup::kMaxBytes);
    // The letters aren't JSON either, so getting the size code rather than a format error shows
    // that the size is checked before parsing. With a limit of 100, the text would be 51
    // characters and 102 bytes.
    EXPECT_EQ(codeOf(cyrillic.toUtf8()), QStringLiteral("BACKUP_TOO_LARGE"));
}

TEST(EncryptedBackupTest, RejectsWhatIsNotASupportedBackup) {
    // Text that doesn't parse is a format error, and a top level other than an object is invalid.
    // An object with a wrong format, a version other than the number 1, or a bundle that is absent
    // or not an object is unsupported. An empty bundle object gets past those checks and fails as
    // a format error.
    const struct {
        const char* text;
        const char* code;
    } cases[] = {
        {"[]", "INVALID_BACKUP"},
        {"\"text\"", "INVALID_BACKUP"},
        {"not json", "FormatException"},
        {R"({"format":"qb.encrypted-vault-backup","version":2,"bundle":{}})", "UNSUPPORTED_BACKUP"},
        {R"({"format":"qb.encrypted-vault-backup","version":"1","bundle":{}})",
         "UNSUPPORTED_BACKUP"},
        {R"({"format":"other","version":1,"bundle":{}})", "UNSUPPORTED_BACKUP"},
        {R"({"format":"qb.encrypted-vault-backup","version":1,"bundle":[]})", "UNSUPPORTED_BACKUP"},
        {R"({"format":"qb.encrypted-vault-backup","version":1})", "UNSUPPORTED_BACKUP"},
        {R"({"format":"qb.encrypted-vault-backup","version":1,"bundle":{}})", "FormatException"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codeOf(c.text), QString::fromLatin1(c.code)) << c.text;
    }
}

}  // namespace
}  // namespace nimbral
