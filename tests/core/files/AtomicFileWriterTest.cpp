// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/files/AtomicFileWriter.h"
#include "support/file_age.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace nimbral {
namespace {

using test::makeOlder;
using Step = AtomicFileWriter::Step;

const Step kAllSteps[] = {Step::createFolder, Step::createTemporary, Step::write,
                          Step::flushFile,    Step::closeFile,       Step::rename,
                          Step::flushFolder};

std::string stepName(const ::testing::TestParamInfo<Step>& info) {
    static const char* const kNames[] = {"createFolder", "createTemporary", "write",
                                         "flushFile",    "closeFile",       "rename",
                                         "flushFolder"};
    return kNames[static_cast<int>(info.param)];
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

class AtomicFileWriterTest : public ::testing::TestWithParam<Step> {
protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        _path = _dir.filePath(QStringLiteral("data/vault.json"));
        AtomicFileWriter::write(_path, _old);
    }

    QTemporaryDir _dir;
    QString _path;
    const QByteArray _old = QByteArray(64 * 1024, 'o');
    const QByteArray _new = QByteArray(96 * 1024, 'n');
};

// A failure reported at a step leaves the old content and no temporary file behind, except
// after the rename, when the new content is already in place.
TEST_P(AtomicFileWriterTest, FailureAtAStepKeepsOldOrNewContent) {
    const Step failing = GetParam();
    EXPECT_THROW(AtomicFileWriter::write(_path, _new,
                                         [&](Step step) {
                                             if (step == failing) {
                                                 throw FileAccessException("injected");
                                             }
                                         }),
                 FileAccessException);
    EXPECT_EQ(readAll(_path), failing == Step::flushFolder ? _new : _old);
    EXPECT_EQ(folderEntries(QFileInfo(_path).absolutePath()), QStringList{"vault.json"});
}

// A crash (the process ends at once, nothing is cleaned up) at any step leaves a complete file.
TEST_P(AtomicFileWriterTest, CrashAtAStepLeavesOldOrNewContent) {
    const Step crashing = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFileWriter::write(_path, _new, [&](Step step) {
            if (step == crashing) {
                ::_exit(0);
            }
        });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const QByteArray content = readAll(_path);
    EXPECT_TRUE(content == _old || content == _new) << "partial content of size " << content.size();
    EXPECT_EQ(content, crashing == Step::flushFolder ? _new : _old);

    // The temporary file the crash left is removed by a later write once it is not brand new.
    const QString folder = QFileInfo(_path).absolutePath();
    for (const QString& name : folderEntries(folder)) {
        makeOlder(folder + QLatin1Char('/') + name, 60);
    }
    AtomicFileWriter::write(_path, _old);
    EXPECT_EQ(folderEntries(folder), QStringList{"vault.json"});
}

// Content made a piece at a time arrives whole and in order; a producer that fails halfway
// leaves the old content and no temporary file.
TEST_P(AtomicFileWriterTest, ContentMadeInPiecesIsWrittenWholeOrNotAtAll) {
    const Step failing = GetParam();
    const auto produce = [&](bool failHalfway) {
        return [this, failHalfway](const AtomicFileWriter::Writer& writer) {
            for (qsizetype at = 0; at < _new.size(); at += 10'000) {
                if (failHalfway && at >= _new.size() / 2) {
                    throw std::runtime_error("the producer failed");
                }
                writer(QByteArrayView(_new).sliced(at, qMin<qsizetype>(10'000, _new.size() - at)));
            }
        };
    };
    EXPECT_THROW(AtomicFileWriter::write(_path, produce(true)), std::runtime_error);
    EXPECT_EQ(readAll(_path), _old);
    EXPECT_EQ(folderEntries(QFileInfo(_path).absolutePath()), QStringList{"vault.json"});

    // And at each step, as with content given whole.
    EXPECT_THROW(AtomicFileWriter::write(_path, produce(false),
                                         [&](Step step) {
                                             if (step == failing) {
                                                 throw FileAccessException("injected");
                                             }
                                         }),
                 FileAccessException);
    EXPECT_EQ(readAll(_path), failing == Step::flushFolder ? _new : _old);
    AtomicFileWriter::write(_path, produce(false));
    EXPECT_EQ(readAll(_path), _new);
}

INSTANTIATE_TEST_SUITE_P(EachStep, AtomicFileWriterTest, ::testing::ValuesIn(kAllSteps), stepName);

TEST(AtomicFileWriter, CreatesMissingFoldersWithOwnerOnlyFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/b/c/vault.json"));
    AtomicFileWriter::write(path, "{}");
    EXPECT_EQ(readAll(path), "{}");
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), 0);
}

// Writers killed mid-write leave their temporary files; the next write removes those that no
// writer holds any more, and nothing else.
TEST(AtomicFileWriter, RemovesTheTemporaryFilesOfKilledWritersOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vault.json"));
    AtomicFileWriter::write(path, "old");
    struct Case {
        const char* name;
        bool removed;
        int ageSeconds = 60;
        bool held = false;  // a live writer holds its lock
    };
    const std::vector<Case> cases = {
        {"vault.json.tmp-ab12CD", true},
        {"vault.json.tmp-fresh1", false, 0},
        {"vault.json.tmp-held12", false, 60, true},
        {"other.json.tmp-ab12CD", false},
        {"vault.json.tmp-short", false},
        {"vault.json.tmp-toolong", false},
        {"vault.json.bak", false},
    };
    std::vector<int> locks;
    for (const Case& c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_NO_FATAL_FAILURE(AtomicFileWriter::write(file, "partial"));
        if (c.held) {
            const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
        makeOlder(file, c.ageSeconds);
    }
    // Neither a folder nor a link with a temporary file's name is touched, nor what it points to.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("vault.json.tmp-folder")));
    makeOlder(dir.filePath(QStringLiteral("vault.json.tmp-folder")), 60);
    AtomicFileWriter::write(dir.filePath(QStringLiteral("target")), "kept");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("target")),
                            dir.filePath(QStringLiteral("vault.json.tmp-link12"))));
    makeOlder(dir.filePath(QStringLiteral("vault.json.tmp-link12")), 60);

    AtomicFileWriter::write(path, "new");

    EXPECT_EQ(readAll(path), "new");
    for (const Case& c : cases) {
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString::fromLatin1(c.name))), !c.removed)
            << c.name;
    }
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("vault.json.tmp-folder"))).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("vault.json.tmp-link12"))).isSymLink());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("target"))), "kept");
    for (const int fd : locks) {
        ::close(fd);
    }
}

TEST(AtomicFileWriter, ReportsAFolderThatCannotBeCreated) {
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("file"));
    AtomicFileWriter::write(blocker, "x");
    EXPECT_THROW(AtomicFileWriter::write(blocker + QStringLiteral("/vault.json"), "{}"),
                 FileAccessException);
    EXPECT_EQ(readAll(blocker), "x");
}

}  // namespace
}  // namespace nimbral
