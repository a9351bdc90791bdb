// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/CompactJsonWriter.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "core/models/Vault.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

namespace nimbral {
namespace {

QByteArray trimmedFixture(const char* name) {
    return test::readFixture(QString::fromLatin1(name)).trimmed();
}

TEST(RecordsJsonTest, ReferenceVaultRoundTripsByteForByte) {
    const QByteArray reference = trimmedFixture("reference-vault.json");
    const Vault vault = Vault::fromJsonText(reference);
    EXPECT_EQ(vault.toJsonText(), reference);
    EXPECT_EQ(QByteArray::fromStdString(vault.toJson().dump()), reference);

    ASSERT_EQ(vault.entries.size(), 2);
    EXPECT_EQ(vault.entries[1].password, QStringLiteral("p@ss \"quoted\" \\ back"));
    EXPECT_TRUE(vault.devices[0].lastSeenAt.isUtc());
    EXPECT_FALSE(vault.updatedAt.isUtc());
}

TEST(RecordsJsonTest, MinimalObjectsReadWithDefaults) {
    const Vault vault = Vault::fromJsonText(
        R"({"createdAt":"2025-03-14T09:26:53.589","updatedAt":"2025-03-14T09:26:53.589",)"
        R"("entries":[{"id":"e","updatedAt":"2025-03-14T09:26:53.589",)"
        R"("customFields":[{}],"attachments":[{}]}],"devices":null})");
    ASSERT_EQ(vault.entries.size(), 1);
    const VaultEntry& entry = vault.entries[0];
    EXPECT_EQ(entry.space, QStringLiteral("main"));
    EXPECT_TRUE(entry.title.isEmpty() && entry.website.isEmpty() && entry.username.isEmpty() &&
                entry.password.isEmpty() && entry.notes.isEmpty());
    EXPECT_EQ(entry.customFields[0],
              (VaultCustomField{.id = {}, .label = {}, .value = {}, .secret = true}));
    const VaultAttachment& attachment = entry.attachments[0];
    EXPECT_EQ(attachment.name, QStringLiteral("file"));
    EXPECT_EQ(attachment.size, 0);
    EXPECT_TRUE(attachment.base64Data.isEmpty());
    EXPECT_EQ(attachment.createdAt, Timestamp());  // the epoch, held as local time
    EXPECT_TRUE(vault.devices.isEmpty());

    const TrustedDevice device = TrustedDevice::fromJson(
        Json::parse(R"({"id":"d","lastSeenAt":"2025-03-14T09:26:53.589Z"})"));
    EXPECT_FALSE(device.current || device.revoked || device.serverManaged);
}

TEST(RecordsJsonTest, EmptyListsAreWrittenAndUnknownKeysDropped) {
    const Vault vault = Vault::fromJsonText(
        R"({"extra":1,"createdAt":"2025-03-14T09:26:53.589","updatedAt":"2025-03-14T09:26:53.000"})");
    EXPECT_EQ(vault.toJsonText(),
              R"({"createdAt":"2025-03-14T09:26:53.589","updatedAt":"2025-03-14T09:26:53.000",)"
              R"("devices":[],"entries":[]})");

    const VaultEntry entry = VaultEntry::fromJson(Json::parse(
        R"({"id":"x","updatedAt":"2025-03-14T09:26:53.589","color":"red","customFields":)"
        R"([{"id":"f","hint":"?"}]})"));
    EXPECT_EQ(entry.toJson().dump(),
              R"({"id":"x","space":"main","title":"","website":"","username":"","password":"",)"
              R"("notes":"","customFields":[{"id":"f","label":"","value":"","secret":true}],)"
              R"("attachments":[],"updatedAt":"2025-03-14T09:26:53.589"})");
}

// Each case breaks one rule somewhere deep in the tree; the whole read must fail.
class VaultReadFails : public ::testing::TestWithParam<const char*> {};

TEST_P(VaultReadFails, WithoutAPartialResult) {
    const QByteArray prefix = R"({"createdAt":"2025-03-14T09:26:53.589",)";
    EXPECT_THROW(Vault::fromJsonText(prefix + GetParam()), FormatException);
}

INSTANTIATE_TEST_SUITE_P(
    BrokenRules, VaultReadFails,
    ::testing::Values(
        R"("entries":[]})",  // no updatedAt
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":[{"id":"e"}]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","devices":[{"id":"d"}]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":[{"id":"e","title":5,)"
        R"("updatedAt":"2025-03-14T09:26:53.589"}]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":[{"id":7,)"
        R"("updatedAt":"2025-03-14T09:26:53.589"}]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":[{"id":"e","attachments":)"
        R"([{"size":1.5}],"updatedAt":"2025-03-14T09:26:53.589"}]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":[{"id":"e","customFields":)"
        R"([{"secret":"yes"}],"updatedAt":"2025-03-14T09:26:53.589"}]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":["e"]})",
        R"("updatedAt":"2025-03-14T09:26:53.589","entries":{}})", R"("updatedAt":"not a time"})",
        R"("updatedAt":"2025-03-14T09:26:53.589")"  // truncated JSON
        ));

TEST(RecordsJsonTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
    const VaultCustomField field{.id = QStringLiteral("a\"b\\c/d"),
                                 .label = QString::fromUtf8("\x01\x1f\t\n\r\b\f"),
                                 .value = QString::fromUtf8("ключ 🔑 <>&'\x7f"),
                                 .secret = false};
    const QByteArray expected =
        "{\"id\":\"a\\\"b\\\\c/d\",\"label\":\"\\u0001\\u001f\\t\\n\\r\\b\\f\","
        "\"value\":\"ключ 🔑 <>&'\x7f\",\"secret\":false}";
    QByteArray text;
    CompactJsonWriter writer(text);
    field.writeJson(writer);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(QByteArray::fromStdString(field.toJson().dump()), expected);
    EXPECT_EQ(VaultCustomField::fromJson(json::parse(text)), field);
}

TEST(RecordsJsonTest, CopiesShareAttachmentBytes) {
    const QByteArray data(1 << 20, 'A');
    const Vault vault{
        .createdAt = Timestamp(),
        .updatedAt = Timestamp(),
        .devices = {},
        .entries = {VaultEntry{.id = QStringLiteral("e"),
                               .attachments = {VaultAttachment{.base64Data = data}}}},
    };
    const Vault copy = vault.copyWith(Timestamp::nowLocal());
    EXPECT_EQ(copy.entries[0].attachments[0].base64Data.constData(), data.constData());
    EXPECT_EQ(copy.createdAt, vault.createdAt);
    EXPECT_NE(copy.updatedAt, vault.updatedAt);
}

TEST(RecordsJsonTest, CopyWithReplacesOnlyWhatIsGiven) {
    const Timestamp later = Timestamp::parse(std::string_view("2026-01-01T00:00:00.000"));
    const VaultEntry entry{.id = QStringLiteral("e"),
                           .title = QStringLiteral("t"),
                           .customFields = {VaultCustomField{.id = QStringLiteral("f")}}};
    const VaultEntry stamped = entry.copyWith(std::nullopt, later);
    EXPECT_EQ(stamped.customFields, entry.customFields);
    EXPECT_EQ(stamped.updatedAt, later);
    const VaultEntry cleared = entry.copyWith(QList<VaultCustomField>{});
    EXPECT_TRUE(cleared.customFields.isEmpty());
    EXPECT_EQ(cleared.title, entry.title);
    EXPECT_EQ(cleared.updatedAt, entry.updatedAt);

    const Vault vault = Vault::empty(later);
    EXPECT_EQ(vault.createdAt, later);
    EXPECT_EQ(vault.updatedAt, later);
    const Vault withEntries = vault.copyWith(later, std::nullopt, QList<VaultEntry>{entry});
    EXPECT_EQ(withEntries.entries.size(), 1);
    EXPECT_TRUE(withEntries.devices.isEmpty());
}

}  // namespace
}  // namespace nimbral
