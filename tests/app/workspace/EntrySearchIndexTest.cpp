#include "WorkspaceTestSupport.h"
#include "app/workspace/EntrySearchIndex.h"

namespace nimbral::test {
namespace {

TEST(EntrySearchIndexTest, ChangedRemovedAndNewEntriesAreSeenByTheNextSearch) {
    const Timestamp t = localTime("2025-03-05T10:00:00");
    QList<VaultEntry> entries = {messageEntry("a", "main", "Почта", t, {"логин ivan"}),
                                 messageEntry("b", "main", "Банк", t, {"pin 1234"})};
    EntrySearchIndex index;
    index.update(entries);
    EXPECT_EQ(idsOf(index.matching("main", "IVAN")), QStringList({"a"}));

    // The same id with other text: the old text is gone, the new one found.
    entries[0] = messageEntry("a", "main", "Почта", t, {"логин petr"});
    index.update(entries);
    EXPECT_TRUE(index.matching("main", "ivan").isEmpty());
    EXPECT_EQ(idsOf(index.matching("main", "petr")), QStringList({"a"}));

    // Moved to another space, removed, added again.
    entries[1].space = "notes";
    index.update(entries);
    EXPECT_TRUE(index.matching("main", "1234").isEmpty());
    EXPECT_EQ(idsOf(index.matching("notes", "1234")), QStringList({"b"}));
    entries.removeAt(1);
    index.update(entries);
    EXPECT_TRUE(index.matching("notes", "").isEmpty());
    entries.append(messageEntry("b", "main", "Банк", t, {"pin 9999"}));
    index.update(entries);
    EXPECT_EQ(idsOf(index.matching("main", "9999")), QStringList({"b"}));
    EXPECT_TRUE(index.matching("main", "1234").isEmpty());
}

}  // namespace
}  // namespace nimbral::test
