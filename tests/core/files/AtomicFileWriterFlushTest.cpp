// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Durability of the atomic writer, which a crash test cannot show: a process that ends at once
// still leaves its writes in the page cache. This binary puts its own fsync, fdatasync and rename
// in front of the C library's; they note which file each call touched and then do the real work,
// so the order of flushes and the rename is seen as the kernel gets it.
#include "core/files/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace nimbral {
namespace {

class SystemCallLog {
public:
    void start() {
        const std::lock_guard lock(_mutex);
        _events.clear();
        _recording = true;
    }
    std::vector<std::string> stop() {
        const std::lock_guard lock(_mutex);
        _recording = false;
        return std::move(_events);
    }
    void note(std::string event) {
        const std::lock_guard lock(_mutex);
        if (_recording) {
            _events.push_back(std::move(event));
        }
    }

private:
    std::mutex _mutex;
    bool _recording = false;
    std::vector<std::string> _events;
};

SystemCallLog& systemCalls() {
    static SystemCallLog log;
    return log;
}

std::string pathOfDescriptor(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
    return size < 0 ? "<descriptor " + std::to_string(fd) + ">" : std::string(target, size);
}

template <typename Function>
Function realFunction(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace nimbral

extern "C" int fsync(int fd) {
    static const auto real = nimbral::realFunction<int (*)(int)>("fsync");
    nimbral::systemCalls().note("flush " + nimbral::pathOfDescriptor(fd));
    return real(fd);
}

// A flush of the data alone is a flush all the same.
extern "C" int fdatasync(int fd) {
    static const auto real = nimbral::realFunction<int (*)(int)>("fdatasync");
    nimbral::systemCalls().note("flush " + nimbral::pathOfDescriptor(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static const auto real = nimbral::realFunction<int (*)(const char*, const char*)>("rename");
    nimbral::systemCalls().note(std::string("rename ") + from + " -> " + to);
    return real(from, to);
}

namespace nimbral {
namespace {

struct FlushCase {
    const char* name;
    const char* relativePath;
    bool replacesAFile;
};

// By the time the new content takes the old one's name, exactly the temporary file holding it
// has been flushed; after the rename, exactly the folder is, so that the rename itself lasts.
TEST(AtomicFileWriterFlushTest, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
    const FlushCase cases[] = {
        {"a new file", "vault.json", false},
        {"a file replaced", "vault.json", true},
        {"a file in folders created on the way", "a/b/vault.json", false},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The descriptors' paths come back canonical; so must the ones compared with them.
        const QString path = QDir(dir.path()).canonicalPath() + QLatin1Char('/') + c.relativePath;
        if (c.replacesAFile) {
            AtomicFileWriter::write(path, "old");
        }
        const std::string target = QFile::encodeName(path).toStdString();
        const std::string folder = QFile::encodeName(QFileInfo(path).absolutePath()).toStdString();

        systemCalls().start();
        AtomicFileWriter::write(path, "new content");
        const std::vector<std::string> events = systemCalls().stop();

        // The temporary file's name is the writer's choice; the rename tells it.
        std::string temporary;
        for (const std::string& event : events) {
            const std::string suffix = " -> " + target;
            if (event.starts_with("rename ") && event.ends_with(suffix)) {
                temporary = event.substr(7, event.size() - 7 - suffix.size());
            }
        }
        ASSERT_FALSE(temporary.empty()) << "no rename onto the target";
        EXPECT_TRUE(temporary.starts_with(folder + '/')) << temporary;
        EXPECT_NE(temporary, target);
        EXPECT_EQ(events, std::vector<std::string>({"flush " + temporary,
                                                    "rename " + temporary + " -> " + target,
                                                    "flush " + folder}));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), "new content");
    }
}

}  // namespace
}  // namespace nimbral
