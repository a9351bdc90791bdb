// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "WorkspaceTestSupport.h"
#include "app/attachments/AttachmentMessages.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>

namespace nimbral::test {
namespace {

using namespace std::chrono_literals;

QString text(const char16_t* message) {
    return QString::fromUtf16(message);
}
QString snack(const char16_t* message) {
    return "snack:" + text(message);
}

QStringList namesOf(const QList<VaultAttachment>& attachments) {
    QStringList names;
    for (const VaultAttachment& attachment : attachments) {
        names.append(attachment.name);
    }
    return names;
}

// A workspace with real files in a temporary folder behind faked dialogs. Snack messages pass at
// once so that the log holds every one of them, in order.
class AttachmentsStateTest : public WorkspaceTest {
protected:
    void SetUp() override { open(vaultWith({}), attachmentDurations()); }

    static AppDurations attachmentDurations(std::chrono::milliseconds progressDelay = 1h) {
        AppDurations d = durations(1h);
        d.snackDuration = 1ms;
        d.fileProgressDelay = progressDelay;
        return d;
    }

    QString file(const QString& name, const QByteArray& content) const {
        QFile f(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    // A file of that size that takes no disk space.
    QString sparseFile(const QString& name, qint64 size) const {
        QFile f(QDir(dir.path()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    }
    QString missing(const QString& name) const { return QDir(dir.path()).filePath(name); }

    AttachmentsState& att() { return *ws().attachments(); }
    void drop(const QStringList& paths) { QCoro::waitFor(att()._attachDroppedFiles(paths)); }
    void attach(const QString& name, const QString& path) {
        files.picked = PickedFile{.name = name, .path = path};
        QCoro::waitFor(att()._attachFile());
    }
    void save(const VaultAttachment& attachment) {
        QCoro::waitFor(att()._saveAttachment(attachment));
    }
    // The snack messages shown so far, once the queue has passed them all (a message still on
    // screen would swallow the same one shown again).
    QStringList snacks() {
        EXPECT_TRUE(
            eventually([&] { return ws().snacks()->waiting() == 0 && !ws().snacks()->showing(); }));
        return log.filter(QStringLiteral("snack:"));
    }
    const QList<VaultAttachment>& pending() { return att().pending(); }

    QTemporaryDir dir;
};

// The limit is exactly 100 MiB, on both ways in: a file one byte larger is refused with the size
// message, never read nor encoded, and a drop of it adds nothing to count.
TEST_F(AttachmentsStateTest, AFileOfExactlyTheLimitIsTakenAndOneByteMoreIsRefused) {
    constexpr qint64 limit = 104'857'600;
    struct Case {
        qint64 size;
        bool dropped;
        QStringList snacks;
    };
    const Case cases[] = {
        {limit, true, {snack(u"Прикреплено файлов: 1.")}},
        {limit + 1, true, {snack(attachmentmessages::tooLarge)}},
        {limit, false, {}},
        {limit + 1, false, {snack(attachmentmessages::tooLarge)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.dropped ? " dropped" : " picked"));
        open(vaultWith({}), attachmentDurations());
        backend.encodes = 0;
        const QString path = sparseFile("big.bin", c.size);
        if (c.dropped) {
            drop({path});
        } else {
            attach("big.bin", path);
        }
        EXPECT_EQ(snacks(), c.snacks);
        log.clear();
        if (c.size > limit) {
            EXPECT_TRUE(pending().isEmpty());
            EXPECT_EQ(backend.encodes, 0);
        } else {
            ASSERT_EQ(pending().size(), 1);
            EXPECT_EQ(pending()[0].size, limit);
            EXPECT_EQ(pending()[0].base64Data.size(), 139'810'136);
            EXPECT_TRUE(pending()[0].base64Data.startsWith("AAAA"));
        }
        att().setPending({});
        QFile::remove(path);
    }
}

// One unreadable item of a drop is reported by its name and does not stop the others; the
// summary counts what was added. Each attachment's id carries the instant of its createdAt and
// the count of pending attachments before it.
TEST_F(AttachmentsStateTest, ADropReportsTheItemItCannotReadAndCountsTheRest) {
    const QString first = file("первый.txt", "one");
    const QString third = file("third.bin", QByteArray("\0\x01\x02", 3));
    drop({first, missing("gone.pdf"), third});

    EXPECT_EQ(snacks(), QStringList({snack(u"Не удалось прикрепить gone.pdf."),
                                     snack(u"Прикреплено файлов: 2.")}));
    ASSERT_EQ(pending().size(), 2);
    EXPECT_EQ(namesOf(pending()), QStringList({"первый.txt", "third.bin"}));
    EXPECT_EQ(pending()[0].base64Data, "b25l");
    EXPECT_EQ(pending()[1].base64Data, "AAEC");
    EXPECT_EQ(pending()[1].size, 3);
    for (int i = 0; i < 2; ++i) {
        const VaultAttachment& a = pending()[i];
        EXPECT_EQ(a.id,
                  QString("attachment-%1-%2").arg(a.createdAt.microsecondsSinceEpoch()).arg(i));
        EXPECT_FALSE(a.createdAt.isUtc());
    }
    EXPECT_EQ(files.reads, QStringList({first, missing("gone.pdf"), third}));
}

// Only added files count: a drop of nothing but refused or unreadable items ends without a
// summary. Directories are no files.
TEST_F(AttachmentsStateTest, RefusedAndUnreadableItemsAreNotCounted) {
    QDir(dir.path()).mkdir("folder");
    const QString big = sparseFile("big.bin", 104'857'601);
    const QString small = file("small.txt", "x");
    struct Case {
        QStringList paths;
        QStringList snacks;
        int added;
    };
    const Case cases[] = {
        {{big}, {snack(attachmentmessages::tooLarge)}, 0},
        {{big, small}, {snack(attachmentmessages::tooLarge), snack(u"Прикреплено файлов: 1.")}, 1},
        {{QDir(dir.path()).filePath("folder"), big},
         {snack(u"Не удалось прикрепить folder."), snack(attachmentmessages::tooLarge)},
         0},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.join(", ").toStdString());
        log.clear();
        att().setPending({});
        drop(c.paths);
        EXPECT_EQ(snacks(), c.snacks);
        EXPECT_EQ(pending().size(), c.added);
    }
}

TEST_F(AttachmentsStateTest, TwoFilesTakenInTheSameMicrosecondGetDistinctIds) {
    const Timestamp instant = localTime("2025-03-05T09:00:00.123456");
    now = [instant] { return instant; };
    drop({file("a.txt", "a"), file("b.txt", "b")});
    attach("c.txt", file("c.txt", "c"));
    ASSERT_EQ(pending().size(), 3);
    const QString micros = QString::number(instant.microsecondsSinceEpoch());
    EXPECT_EQ(pending()[0].id, "attachment-" + micros + "-0");
    EXPECT_EQ(pending()[1].id, "attachment-" + micros + "-1");
    EXPECT_EQ(pending()[2].id, "attachment-" + micros + "-2");
    for (const VaultAttachment& a : pending()) {
        EXPECT_EQ(a.createdAt, instant);
    }
}

TEST_F(AttachmentsStateTest, ANameIsTrimmedAndAnEmptyOneBecomesFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "file"},
        {"   ", "file"},
        {" \t\n ", "file"},
        {"  отчёт 2025.pdf  ", "отчёт 2025.pdf"},
        {"keys.txt", "keys.txt"},
    };
    for (const auto& [name, expected] : cases) {
        QCoro::waitFor(att()._addPendingAttachment(QString::fromUtf8(name), QByteArray("x")));
        EXPECT_EQ(pending().last().name, QString::fromUtf8(expected)) << '"' << name << '"';
    }
    // A picked file's name goes the same way.
    attach("  ", file("blank.txt", "y"));
    EXPECT_EQ(pending().last().name, "file");
}

// Removing a chip takes out only that attachment; the next message carries the others, in order,
// and the list is empty afterwards. The chips' model follows every change.
TEST_F(AttachmentsStateTest, RemovingOneChipKeepsTheOthersForTheNextMessage) {
    drop({file("a.txt", "a"), file("b.txt", "b"), file("c.txt", "c")});
    PendingAttachmentListModel& chips = *att().pendingModel();
    QAbstractItemModelTester tester(&chips, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(chips.count(), 3);
    EXPECT_EQ(chips.data(chips.index(1), PendingAttachmentListModel::LabelRole).toString(),
              QString::fromUtf8("b.txt · 1 Б"));
    const VaultAttachment a = pending()[0];
    const VaultAttachment c = pending()[2];

    att().removePendingAttachment(pending()[1].id);
    EXPECT_EQ(namesOf(pending()), QStringList({"a.txt", "c.txt"}));
    EXPECT_EQ(chips.count(), 2);
    EXPECT_EQ(chips.data(chips.index(1), PendingAttachmentListModel::NameRole).toString(), "c.txt");
    att().removePendingAttachment("no-such-id");
    EXPECT_EQ(pending().size(), 2);

    // It survives switching spaces.
    ws().setActiveSpace("chats");
    ws().setActiveSpace("notes");
    send("");
    ASSERT_EQ(ws()._entries().size(), 1);
    EXPECT_EQ(ws()._entries()[0].attachments, QList<VaultAttachment>({a, c}));
    EXPECT_EQ(ws()._entries()[0].title, "a.txt");
    EXPECT_EQ(ws()._entries()[0].space, "notes");
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_EQ(chips.count(), 0);
}

// Every way the attach button's flow ends, with the message it shows (none for a cancel).
TEST_F(AttachmentsStateTest, TheAttachButtonShowsTheMessageOfHowItEnded) {
    const QString readable = file("ok.txt", "ok");
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QStringList snacks;
        int added;
    };
    const Case cases[] = {
        {"cancelled", [&] { files.picked.reset(); }, {}, 0},
        {"dialog failed",
         [&] { files.pickFails = true; },
         {snack(attachmentmessages::attachFailed)},
         0},
        {"no bytes",
         [&] { files.picked = PickedFile{.name = "gone.txt", .path = missing("gone.txt")}; },
         {snack(attachmentmessages::readFailed)},
         0},
        {"encoding failed",
         [&] {
             files.picked = PickedFile{.name = "ok.txt", .path = readable};
             backend.codecFailures = 1;
         },
         {snack(attachmentmessages::attachFailed)},
         0},
        {"taken", [&] { files.picked = PickedFile{.name = "ok.txt", .path = readable}; }, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        files.pickFails = false;
        att().setPending({});
        c.arrange();
        QCoro::waitFor(att()._attachFile());
        EXPECT_EQ(snacks(), c.snacks);
        EXPECT_EQ(pending().size(), c.added);
    }
    // A drop whose encoding fails names the item.
    log.clear();
    backend.codecFailures = 1;
    drop({readable});
    EXPECT_EQ(snacks(), QStringList({snack(u"Не удалось прикрепить ok.txt.")}));
}

// A download writes exactly the bytes that were attached, through the save dialog titled
// "Сохранить файл" with the attachment's name suggested.
TEST_F(AttachmentsStateTest, ADownloadWritesTheOriginalBytes) {
    QByteArray bytes;
    for (int i = 0; i < 70'001; ++i) {
        bytes.append(static_cast<char>(i * 31 % 256));
    }
    drop({file("ключи.bin", bytes)});
    send("Ключи");
    const VaultEntry entry = ws()._entries()[0];
    ASSERT_EQ(entry.attachments.size(), 1);
    log.clear();

    const QString target = QDir(dir.path()).filePath("out/saved.bin");
    QDir(dir.path()).mkdir("out");
    files.saveLocation = target;
    att().saveAttachment(entry.id, entry.attachments[0].id);
    ASSERT_TRUE(eventually([&] { return !snacks().isEmpty(); }));
    EXPECT_EQ(snacks(), QStringList({snack(attachmentmessages::saved)}));
    EXPECT_EQ(files.saveRequests,
              (QList<QPair<QString, QString>>{{"Сохранить файл", QString::fromUtf8("ключи.bin")}}));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), bytes);
}

// Cancelling the save dialog shows nothing and writes nothing; bad Base64 and a failed write
// show the save failure.
TEST_F(AttachmentsStateTest, ASaveEndsWithItsMessageOrNoneWhenCancelled) {
    const VaultAttachment good{.id = "a1", .name = "a.txt", .size = 3, .base64Data = "YWJj"};
    const QString blocker = file("blocker", "a file, not a folder");
    struct Case {
        const char* what;
        VaultAttachment attachment;
        std::optional<QString> location;
        QStringList snacks;
        int dialogs;
    };
    const Case cases[] = {
        {"cancelled", good, std::nullopt, {}, 1},
        {"not Base64",
         VaultAttachment{.id = "a2", .name = "b.txt", .base64Data = "YWJ"},
         QDir(dir.path()).filePath("b.txt"),
         {snack(attachmentmessages::saveFailed)},
         0},
        {"unwritable", good, blocker + "/a.txt", {snack(attachmentmessages::saveFailed)}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        files.saveRequests.clear();
        files.writes.clear();
        files.saveLocation = c.location;
        save(c.attachment);
        EXPECT_EQ(snacks(), c.snacks);
        EXPECT_EQ(files.saveRequests.size(), c.dialogs);
        EXPECT_EQ(files.writes.size(), c.dialogs == 1 && c.location ? 1 : 0);
    }
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("b.txt")));
}

// A name Windows cannot hold fails on every platform, before any dialog opens.
TEST_F(AttachmentsStateTest, ANameWithAForbiddenCharacterFailsToSave) {
    files.saveLocation = QDir(dir.path()).filePath("out.txt");
    for (const char* name :
         {"a<b", "a>b", "C:keys", "say\"hi\"", "dir/file", "dir\\file", "a|b", "why?", "all*"}) {
        SCOPED_TRACE(name);
        log.clear();
        save(VaultAttachment{.id = "x", .name = name, .size = 1, .base64Data = "eA=="});
        EXPECT_EQ(snacks(), QStringList({snack(attachmentmessages::saveFailed)}));
    }
    EXPECT_TRUE(files.saveRequests.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("out.txt")));
}

// The items of one drop are read strictly one after the other, in order; the progress shows only
// once a read has run past the delay, and goes when the work is done.
TEST_F(AttachmentsStateTest, DropItemsAreReadOneAtATimeWithProgressAfterTheDelay) {
    open(vaultWith({}), attachmentDurations(10ms));
    QSignalSpy progress(&att(), &AttachmentsState::progressVisibleChanged);
    files.holdReads = true;
    const QString a = file("a.txt", "a");
    const QString b = file("b.txt", "b");
    att().attachDroppedFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    ASSERT_TRUE(eventually([&] { return att().progressVisible(); }));
    EXPECT_EQ(files.reads, QStringList({a}));
    files.release();
    ASSERT_TRUE(eventually([&] { return files.reads.size() == 2; }));
    EXPECT_EQ(pending().size(), 1);
    files.release();
    ASSERT_TRUE(eventually([&] { return pending().size() == 2; }));
    ASSERT_TRUE(eventually([&] { return !att().progressVisible(); }));
    EXPECT_EQ(namesOf(pending()), QStringList({"a.txt", "b.txt"}));
    EXPECT_EQ(snacks(), QStringList({snack(u"Прикреплено файлов: 2.")}));
    // It came once (the jobs overlap) and went once.
    EXPECT_EQ(progress.count(), 2);
}

// Work that ends quicker than the delay never shows the progress.
TEST_F(AttachmentsStateTest, QuickWorkShowsNoProgress) {
    QSignalSpy progress(&att(), &AttachmentsState::progressVisibleChanged);
    drop({file("a.txt", "a")});
    save(pending()[0]);
    EXPECT_EQ(progress.count(), 0);
}

// A lock while a file is read ends the flow quietly: nothing is added and nothing shown.
TEST_F(AttachmentsStateTest, ALockWhileReadingDropsTheFile) {
    files.holdReads = true;
    att().attachDroppedFiles({QUrl::fromLocalFile(file("a.txt", "a"))});
    ASSERT_TRUE(eventually([&] { return files.waiting == 1; }));
    ws().end();
    files.release();
    ASSERT_TRUE(eventually([&] { return files.waiting == 0; }));
    QTest::qWait(20);
    EXPECT_TRUE(pending().isEmpty());
    EXPECT_TRUE(log.filter("snack:").isEmpty());
}

// Dropped URLs that are not local files are reported by name, like any unreadable item.
TEST_F(AttachmentsStateTest, ADroppedUrlThatIsNoLocalFileIsReportedByName) {
    att().attachDroppedFiles({QUrl("https://example.org/files/report.pdf")});
    ASSERT_TRUE(eventually([&] { return !log.filter("snack:").isEmpty(); }));
    EXPECT_EQ(snacks(), QStringList({snack(u"Не удалось прикрепить report.pdf.")}));
}

}  // namespace
}  // namespace nimbral::test
