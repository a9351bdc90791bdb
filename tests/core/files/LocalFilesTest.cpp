// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/files/AtomicFileWriter.h"
#include "core/files/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace nimbral::files {
namespace {

class LocalFilesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
    QString create(const QString& name, const QByteArray& content) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }
    // A file of the size that takes no disk space.
    QString sparse(const QString& name, qint64 size) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(size));
        return file.fileName();
    }

    QTemporaryDir dir;
};

TEST_F(LocalFilesTest, ReadsTheWholeFileUpToTheLimitAndOnlyTheSizeBeyondIt) {
    const QByteArray content("first line\n\0binary\xff", 19);
    const FileContent small = readWholeFile(create("small.bin", content), 19);
    EXPECT_EQ(small.bytes, content);
    EXPECT_EQ(small.size, 19);

    const FileContent over = readWholeFile(create("over.bin", content), 18);
    EXPECT_TRUE(over.bytes.isEmpty());
    EXPECT_EQ(over.size, 19);

    const FileContent empty = readWholeFile(create("empty.bin", {}), 0);
    EXPECT_TRUE(empty.bytes.isEmpty());
    EXPECT_EQ(empty.size, 0);

    const qint64 large = 3 * 1024 * 1024 + 1;
    EXPECT_EQ(readWholeFile(sparse("large.bin", large), large).bytes,
              QByteArray(static_cast<qsizetype>(large), '\0'));
    EXPECT_EQ(readWholeFile(sparse("larger.bin", large + 1), large).size, large + 1);
}

TEST_F(LocalFilesTest, AnythingButAReadableRegularFileFails) {
    QDir(dir.path()).mkdir("folder");
    QStringList paths = {path("missing.txt"), path("folder"), QString()};
#ifdef Q_OS_UNIX
    // A pipe would block a reader for ever; it is refused before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    paths.append(path("pipe"));
    const QString locked = create("locked.txt", "x");
    QFile::setPermissions(locked, QFileDevice::WriteOwner);
    if (!QFile(locked).open(QIODevice::ReadOnly)) {  // root reads anything
        paths.append(locked);
    }
#endif
    for (const QString& p : paths) {
        EXPECT_THROW(readWholeFile(p, 100), FileAccessException) << p.toStdString();
    }
}

TEST_F(LocalFilesTest, WritingReplacesTheContentExactly) {
    const QString target = create("saved.bin", "old content that is longer");
    const QByteArray bytes("\0\x01new\xfe", 6);
    writeWholeFile(target, bytes);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_THROW(writeWholeFile(path("no/such/\0folder"), bytes), FileAccessException);
}

// The background forms hand the buffer over unshared (the reader's copy is gone), and failures
// arrive with their type.
TEST_F(LocalFilesTest, BackgroundReadsAndWritesCompleteOnTheCallingThread) {
    const QString target = path("round.bin");
    QCoro::waitFor(writeWholeFileInBackground(target, QByteArray(5000, 'z')));
    FileContent content = QCoro::waitFor(readWholeFileInBackground(target, 5000));
    EXPECT_EQ(content.bytes, QByteArray(5000, 'z'));
    EXPECT_TRUE(content.bytes.isDetached());
    // QCoro::waitFor never returns for a task that throws: the failure is caught inside.
    auto readMissing = [&]() -> QCoro::Task<bool> {
        try {
            QCoro::Task<FileContent> read = readWholeFileInBackground(path("missing"), 10);
            co_await std::move(read);
        } catch (const FileAccessException&) {
            co_return true;
        }
        co_return false;
    };
    EXPECT_TRUE(QCoro::waitFor(readMissing()));
}

}  // namespace
}  // namespace nimbral::files
