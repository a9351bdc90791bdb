// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/files/AtomicFileWriter.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QSaveFile>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#endif

namespace nimbral {

namespace {

void runHook(const AtomicFileWriter::StepHook& hook, AtomicFileWriter::Step step) {
    if (hook) {
        hook(step);
    }
}

void createFolder(const QString& folder) {
    if (QDir(folder).exists()) {
        return;
    }
    if (!QDir().mkpath(folder)) {
        throw FileAccessException("cannot create the folder " + folder.toStdString());
    }
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

#ifndef Q_OS_WIN

[[noreturn]] void fail(const char* what, const QString& path, int error) {
    throw FileAccessException(std::string(what) + " " + path.toStdString() + ": " +
                              std::strerror(error));
}

const QString temporarySuffix = QStringLiteral(".tmp-");
constexpr qsizetype temporaryUniqueChars = 6;  // mkstemp's XXXXXX
// A writer locks its temporary file right after creating it; one younger than this may be a
// writer's that has not locked it yet.
constexpr std::time_t abandonedAfterSeconds = 10;

// A writer that was killed leaves its temporary file behind, and a vault-sized one each time.
// Every writer holds a lock on its temporary file until the file is renamed into place (the
// lock goes with the process), so a temporary file of this target that can be locked has been
// abandoned. Best effort: what cannot be checked or removed stays.
void removeAbandonedTemporaries(const QString& target) {
    const QFileInfo info(target);
    const QString prefix = info.fileName() + temporarySuffix;
    const QDir folder = info.absoluteDir();
    const std::time_t now = std::time(nullptr);
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (name.size() != prefix.size() + temporaryUniqueChars || !name.startsWith(prefix)) {
            continue;
        }
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
            now - status.st_mtime >= abandonedAfterSeconds && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.constData());
        }
        ::close(fd);
    }
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const QString& target) {
        removeAbandonedTemporaries(target);
        QByteArray pattern = QFile::encodeName(target) + QFile::encodeName(temporarySuffix) +
                             QByteArray(temporaryUniqueChars, 'X');
        _fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // creates it with mode 0600
        if (_fd < 0) {
            fail("cannot create a temporary file beside", target, errno);
        }
        _path = pattern;
        // Marks the file as in use until this object ends, past the close before the rename: the
        // lock belongs to the open file, which the second descriptor keeps open. Where the file
        // system has no locks, nothing is marked and nothing is removed as abandoned either.
        if (::flock(_fd, LOCK_EX | LOCK_NB) == 0) {
            _lockFd = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
        }
    }
    ~TemporaryFile() {
        close();
        if (!_renamed) {
            ::unlink(_path.constData());
        }
        if (_lockFd >= 0) {
            ::close(_lockFd);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void write(QByteArrayView data, const QString& target) {
        const char* p = data.data();
        qsizetype left = data.size();
        while (left > 0) {
            const ssize_t n = ::write(_fd, p, static_cast<size_t>(left));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("cannot write", target, errno);
            }
            p += n;
            left -= n;
        }
    }
    void flush(const QString& target) {
        if (::fsync(_fd) != 0) {
            fail("cannot flush", target, errno);
        }
    }
    void closeChecked(const QString& target) {
        const int fd = _fd;
        _fd = -1;
        if (::close(fd) != 0) {
            fail("cannot close", target, errno);
        }
    }
    void renameTo(const QString& target) {
        if (::rename(_path.constData(), QFile::encodeName(target).constData()) != 0) {
            fail("cannot replace", target, errno);
        }
        _renamed = true;
    }

private:
    void close() {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

    int _fd = -1;
    int _lockFd = -1;
    QByteArray _path;
    bool _renamed = false;
};

void flushFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        fail("cannot open the folder", folder, errno);
    }
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        fail("cannot flush the folder", folder, error);
    }
}

#endif

}  // namespace

void AtomicFileWriter::write(const QString& path, QByteArrayView data, const StepHook& hook) {
    write(
        path, [data](const Writer& writer) { writer(data); }, hook);
}

void AtomicFileWriter::write(const QString& path, const std::function<void(const Writer&)>& produce,
                             const StepHook& hook) {
    const QString folder = QFileInfo(path).absolutePath();
    runHook(hook, Step::createFolder);
    createFolder(folder);

#ifdef Q_OS_WIN
    // QSaveFile writes a temporary file and replaces the target in one step on commit.
    runHook(hook, Step::createTemporary);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw FileAccessException("cannot create a temporary file beside " + path.toStdString());
    }
    runHook(hook, Step::write);
    try {
        produce([&](QByteArrayView data) {
            if (file.write(data.data(), data.size()) != data.size()) {
                throw FileAccessException("cannot write " + path.toStdString());
            }
        });
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    runHook(hook, Step::flushFile);
    runHook(hook, Step::closeFile);
    runHook(hook, Step::rename);
    if (!file.commit()) {
        throw FileAccessException("cannot replace " + path.toStdString());
    }
    runHook(hook, Step::flushFolder);
#else
    runHook(hook, Step::createTemporary);
    TemporaryFile temporary(path);
    runHook(hook, Step::write);
    produce([&](QByteArrayView data) { temporary.write(data, path); });
    runHook(hook, Step::flushFile);
    temporary.flush(path);
    runHook(hook, Step::closeFile);
    temporary.closeChecked(path);
    runHook(hook, Step::rename);
    temporary.renameTo(path);
    runHook(hook, Step::flushFolder);
    flushFolder(folder);
#endif
}

}  // namespace nimbral
