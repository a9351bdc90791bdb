// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/chats/ChatEntries.h"
#include "app/chats/ChatPayloads.h"
#include "app/sync/SyncMerge.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace nimbral::test {
namespace {

// The time is local and may carry microseconds, which the tie cases below depend on.
VaultEntry entry(const char* id, const char* title, const char* updatedAt) {
    return messageEntry(id, "main", title, localTime(updatedAt));
}

// Keeps the vault's own order instead of sorting, so comparing the list also checks the order of
// the merge.
QStringList titlesOf(const Vault& vault) {
    QStringList titles;
    for (const VaultEntry& e : vault.entries) {
        titles.append(e.id + "=" + e.title);
    }
    return titles;
}

struct MergeCase {
    // Becomes the test's suffix, so it must be unique in the table and hold only letters, digits
    // or underscores.
    const char* name;
    QList<VaultEntry> local;
    QList<VaultEntry> remote;
    // id=title, newest first.
    QStringList merged;
};

class SyncMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(SyncMergeTest, KeepsTheLaterCopyOfEachEntryNewestFirst) {
    const MergeCase& c = GetParam();
    const Vault merged = _mergeVaultsForSync(vaultWith(c.local), vaultWith(c.remote));
    EXPECT_EQ(titlesOf(merged), c.merged);
}

// In cloudNewer, entry a is from 1 March here and 2 March in the cloud, so the cloud's copy wins;
// only-here, from 1 March 09:00, exists on one side only and follows as the older one. An entry
// missing on one side is kept, since the merge has no sign that it was deleted.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncMergeTest,
    ::testing::Values(MergeCase{"cloudNewer",
                                {entry("a", "local", "2025-03-01T10:00:00"),
                                 entry("only-here", "mine", "2025-03-01T09:00:00")},
                                {entry("a", "cloud", "2025-03-02T10:00:00")},
                                {"a=cloud", "only-here=mine"}},
                      MergeCase{"localNewer",
                                {entry("a", "local", "2025-03-03T10:00:00")},
                                {entry("a", "cloud", "2025-03-02T10:00:00"),
                                 entry("b", "cloud-only", "2025-03-04T10:00:00")},
                                {"b=cloud-only", "a=local"}},
                      MergeCase{"tieGoesToTheCloud",
                                {entry("a", "local", "2025-03-02T10:00:00.000001")},
                                {entry("a", "cloud", "2025-03-02T10:00:00.000001")},
                                {"a=cloud"}},
                      // Only a microsecond apart: still the later one.
                      MergeCase{"microsecondsCount",
                                {entry("a", "local", "2025-03-02T10:00:00.000002")},
                                {entry("a", "cloud", "2025-03-02T10:00:00.000001")},
                                {"a=local"}},
                      MergeCase{"deletionsComeBack",
                                {},
                                {entry("gone", "deleted here", "2025-03-01T10:00:00")},
                                {"gone=deleted here"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncMergeDevicesTest, KeepsTheCloudsRecordAndAppendsLocalOnlyDevices) {
    Vault local = vaultWith({});
    local.devices = {TrustedDevice{.id = "pc", .name = "ПК (local)"},
                     TrustedDevice{.id = "old", .name = "Старый"}};
    Vault remote = vaultWith({});
    // The device pc is known to both sides, but revoked only in the cloud; taking the local record
    // would undo the revocation.
    remote.devices = {TrustedDevice{.id = "laptop", .name = "Ноутбук"},
                      TrustedDevice{.id = "pc", .name = "ПК", .revoked = true}};
    const Vault merged = _mergeVaultsForSync(local, remote);
    ASSERT_EQ(merged.devices.size(), 3);
    EXPECT_EQ(merged.devices[0].id, "laptop");
    // Compares the whole record, so the name and the revoked mark must both come from the cloud.
    EXPECT_EQ(merged.devices[1], remote.devices[1]);
    EXPECT_EQ(merged.devices[2].id, "old");
}

TEST(SyncMergeTimesTest, TheMergedVaultIsNeverOlderThanItsEntriesAndKeepsTheLocalCreation) {
    Vault local = vaultWith({entry("a", "local", "2025-03-05T10:00:00")});
    local.createdAt = localTime("2024-01-01T00:00:00");
    local.updatedAt = localTime("2025-03-01T00:00:00");
    Vault remote = vaultWith({entry("b", "cloud", "2025-03-02T10:00:00")});
    remote.createdAt = localTime("2024-06-01T00:00:00");
    remote.updatedAt = localTime("2025-03-03T00:00:00");
    const Vault merged = _mergeVaultsForSync(local, remote);
    // The latest of 1 March (local vault), 3 March (cloud vault) and 5 March (entry a) wins.
    EXPECT_EQ(merged.updatedAt, localTime("2025-03-05T10:00:00"));
    EXPECT_EQ(merged.createdAt, local.createdAt);

    // Without newer entries the later of the two vault times stays.
    const Vault plain = _mergeVaultsForSync(
        vaultWith({}), remote.copyWith(remote.updatedAt, std::nullopt, QList<VaultEntry>{}));
    EXPECT_EQ(plain.updatedAt, remote.updatedAt);
}

// --- Chat threads ----------------------------------------------------------------------------

const QString threadId = "chat-1";

VaultCustomField field(const QString& id, const char* label, const QString& value) {
    return VaultCustomField{.id = id, .label = label, .value = value, .secret = false};
}

// The thread "chat-1" with its contact fields, then the given message fields.
VaultEntry thread(const char* name, const char* updatedAt,
                  const QList<VaultCustomField>& messages) {
    QList<VaultCustomField> fields{
        field(threadId + "-name", "chatContactName", name),
        field(threadId + "-email", "chatContactEmail", "anna@mail.ru"),
        field(threadId + "-server-contact", "chatServerContactId", "c1")};
    fields.append(messages);
    return VaultEntry{.id = threadId,
                      .space = "chats",
                      .title = name,
                      .customFields = fields,
                      .updatedAt = localTime(updatedAt)};
}

VaultCustomField sent(const char* text, const char* sentAt) {
    return sentChatMessageField(threadId, text, localTime(sentAt));
}

// A message as fetched from the service; `clientMessageId` is what its sender gave it.
VaultCustomField received(const char* serverId, const char* text, const char* sentAt,
                          const QString& clientMessageId = {}) {
    const ReceivedChatMessage message{
        .message = ChatMessage{.id = serverId,
                               .senderUserId = "peer-user",
                               .clientMessageId = clientMessageId,
                               .createdAt = localTime(sentAt)},
        .payload = DecodedChatPayload{.text = text, .sentAt = localTime(sentAt)}};
    return receivedChatMessageField(threadId, message, "own-user");
}

VaultCustomField rawMessage(const char* id, const char* value) {
    return field(id, "chatMessage", value);
}

// An entry read back: its title and time, then each field as "label=value", a message field as
// its text (with "#" and the service's id when it has one).
QStringList described(const VaultEntry& entry) {
    QStringList lines{entry.title + " @ " + entry.updatedAt.toString()};
    for (const VaultCustomField& f : entry.customFields) {
        if (f.label != "chatMessage") {
            lines.append(f.label + "=" + f.value);
            continue;
        }
        const QList<StoredChatMessage> read =
            _chatMessagesFromEntry(VaultEntry{.customFields = {f}, .updatedAt = entry.updatedAt});
        if (read.isEmpty()) {
            lines.append(f.value);
        } else {
            lines.append(read[0].text +
                         (read[0].serverMessageId ? " #" + *read[0].serverMessageId : QString()));
        }
    }
    return lines;
}

QStringList contact(const char* name) {
    return {QString("chatContactName=") + name, "chatContactEmail=anna@mail.ru",
            "chatServerContactId=c1"};
}

struct ThreadMergeCase {
    const char* name;
    QList<VaultEntry> local;
    QList<VaultEntry> remote;
    // The merged entry of this id, as `described` reads it.
    QString id;
    QStringList merged;
};

void PrintTo(const ThreadMergeCase& c, std::ostream* out) {
    *out << c.name;
}

class SyncMergeThreadTest : public ::testing::TestWithParam<ThreadMergeCase> {};

TEST_P(SyncMergeThreadTest, ThreadsKeepTheMessagesOfBothSides) {
    const ThreadMergeCase& c = GetParam();
    const Vault merged = _mergeVaultsForSync(vaultWith(c.local), vaultWith(c.remote));
    ASSERT_EQ(merged.entries.size(), 1);
    EXPECT_EQ(merged.entries[0].id, c.id);
    EXPECT_EQ(described(merged.entries[0]), c.merged);
}

const VaultCustomField earlier = sent("давно", "2025-03-05T09:00:00");
const VaultCustomField mine = sent("от меня", "2025-03-05T10:15:00");
const VaultCustomField peers = received("s2", "от Анны", "2025-03-05T10:10:00");
const VaultCustomField atTen = sent("в десять", "2025-03-05T10:00:00");
const VaultCustomField peersAtTen = received("s3", "и Анна в десять", "2025-03-05T10:00:00");
// The same message sent here and, as older clients relayed it unsealed, read back on another
// device.
const VaultCustomField hello = sent("привет", "2025-03-05T10:00:00");
const VaultCustomField helloReadBack =
    received("s9", "привет", "2025-03-05T10:00:00",
             sentChatMessageId(threadId, localTime("2025-03-05T10:00:00")));

VaultEntry identity(const char* publicKey, const char* updatedAt, const char* note) {
    return VaultEntry{
        .id = "system-chat-identity",
        .space = "chats",
        .title = "Chat identity",
        .customFields = {field("system-chat-identity-public", "chatIdentityPublicKey", publicKey),
                         rawMessage("note", note)},
        .updatedAt = localTime(updatedAt)};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SyncMergeThreadTest,
    ::testing::Values(
        // Sent here while the other device received one: both stay, in the order they were
        // written, under the newer copy's contact.
        ThreadMergeCase{"aMessageOnEachSide",
                        {thread("Анна К.", "2025-03-05T10:30:00", {earlier, mine})},
                        {thread("Анна", "2025-03-05T10:20:00", {earlier, peers})},
                        threadId,
                        QStringList{"Анна К. @ 2025-03-05T10:30:00.000"} + contact("Анна К.") +
                            QStringList{"давно", "от Анны #s2", "от меня"}},
        // The contact of the newer copy; a message only the older copy holds stays too.
        ThreadMergeCase{"theCloudsCopyIsNewer",
                        {thread("Анна К.", "2025-03-05T10:30:00", {earlier, mine})},
                        {thread("Анна", "2025-03-05T10:40:00", {peers})},
                        threadId,
                        QStringList{"Анна @ 2025-03-05T10:40:00.000"} + contact("Анна") +
                            QStringList{"давно", "от Анны #s2", "от меня"}},
        // Equal times: the cloud's copy is the chosen one, and its message goes first.
        ThreadMergeCase{"equalTimesKeepTheChosenCopyFirst",
                        {thread("Анна К.", "2025-03-05T10:30:00", {atTen})},
                        {thread("Анна", "2025-03-05T10:30:00", {peersAtTen})},
                        threadId,
                        QStringList{"Анна @ 2025-03-05T10:30:00.000"} + contact("Анна") +
                            QStringList{"и Анна в десять #s3", "в десять"}},
        // Both hold the same messages: the newer copy as it is, even where its messages are not
        // in the order of their times (a fetched message is appended after later ones).
        ThreadMergeCase{"theSameMessagesOnBothSides",
                        {thread("Анна К.", "2025-03-05T10:30:00", {mine, peers})},
                        {thread("Анна", "2025-03-05T10:20:00", {mine, peers})},
                        threadId,
                        QStringList{"Анна К. @ 2025-03-05T10:30:00.000"} + contact("Анна К.") +
                            QStringList{"от меня", "от Анны #s2"}},
        // The copy that went through the service is kept, even from the older side.
        ThreadMergeCase{"aSentMessageReadBackIsOneMessage",
                        {thread("Анна", "2025-03-05T10:30:00", {hello})},
                        {thread("Анна", "2025-03-05T10:20:00", {helloReadBack})},
                        threadId,
                        QStringList{"Анна @ 2025-03-05T10:30:00.000"} + contact("Анна") +
                            QStringList{"привет #s9"}},
        // The service's ids tell two messages apart whatever their senders called them.
        ThreadMergeCase{"differentServerIdsAreTwoMessages",
                        {thread("Анна", "2025-03-05T10:30:00",
                                {received("s1", "раз", "2025-03-05T10:00:00", "x")})},
                        {thread("Анна", "2025-03-05T10:20:00",
                                {received("s2", "два", "2025-03-05T10:01:00", "x")})},
                        threadId,
                        QStringList{"Анна @ 2025-03-05T10:30:00.000"} + contact("Анна") +
                            QStringList{"раз #s1", "два #s2"}},
        // Values that are no message object (or carry no id) are told by the whole value; a
        // value that one side holds twice stays twice. Without a time of their own they sort at
        // the time of the entry that held them.
        ThreadMergeCase{"valuesWithoutIdsMatchWhole",
                        {thread("Анна", "2025-03-05T10:30:00",
                                {rawMessage("r1", "текст"),
                                 rawMessage("r3", R"({"text":"без id","clientMessageId":""})")})},
                        {thread("Анна", "2025-03-05T10:20:00",
                                {rawMessage("r1", "текст"), rawMessage("r2", "текст"),
                                 rawMessage("r4", "другой"),
                                 rawMessage("r3", R"({"text":"без id","clientMessageId":""})")})},
                        threadId,
                        QStringList{"Анна @ 2025-03-05T10:30:00.000"} + contact("Анна") +
                            QStringList{"текст", "другой", "текст", "без id"}},
        ThreadMergeCase{"aThreadOnOneSide",
                        {},
                        {thread("Анна", "2025-03-05T10:20:00", {earlier, peers})},
                        threadId,
                        QStringList{"Анна @ 2025-03-05T10:20:00.000"} + contact("Анна") +
                            QStringList{"давно", "от Анны #s2"}},
        // Outside the threads the newer entry is taken whole, message-like fields too.
        ThreadMergeCase{"anEntryOfAnotherSpace",
                        {VaultEntry{.id = "note",
                                    .title = "новее",
                                    .customFields = {mine},
                                    .updatedAt = localTime("2025-03-05T10:30:00")}},
                        {VaultEntry{.id = "note",
                                    .title = "старее",
                                    .customFields = {peers},
                                    .updatedAt = localTime("2025-03-05T10:20:00")}},
                        "note",
                        {"новее @ 2025-03-05T10:30:00.000", "от меня"}},
        // The identity is no thread: taken whole, even with a field labelled as a message.
        ThreadMergeCase{"theChatIdentity",
                        {identity("old-key", "2025-03-05T10:20:00", "мой")},
                        {identity("new-key", "2025-03-05T10:30:00", "облачный")},
                        "system-chat-identity",
                        {"Chat identity @ 2025-03-05T10:30:00.000", "chatIdentityPublicKey=new-key",
                         "облачный"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SyncMergeUnchangedThreadTest, IsTheNewerCopyAsItIs) {
    // Stored out of the order of their times, and renamed on the newer side.
    const VaultEntry newer = thread("Анна К.", "2025-03-05T10:30:00", {mine, peers});
    const VaultEntry older = thread("Анна", "2025-03-05T10:20:00", {peers, mine});
    for (const bool newerIsLocal : {true, false}) {
        const Vault merged = newerIsLocal
                                 ? _mergeVaultsForSync(vaultWith({newer}), vaultWith({older}))
                                 : _mergeVaultsForSync(vaultWith({older}), vaultWith({newer}));
        ASSERT_EQ(merged.entries.size(), 1);
        EXPECT_TRUE(merged.entries[0] == newer)
            << described(merged.entries[0]).join(" | ").toStdString();
    }
}

}  // namespace
}  // namespace nimbral::test
