/*
 * Pins down how _mergeVaultsForSync joins a local vault, passed first, with the cloud's, passed
 * second. A table of cases fixes which copy of an entry survives and in which order, with each
 * result flattened to id=title strings so that a failure prints readably. The two tests after it
 * cover the device list and the vault's own times. The argument order matters: equal times, device
 * records and the creation time each favour one side.
 */
#include "WorkspaceTestSupport.h"
#include "app/sync/SyncMerge.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nimbral::test
