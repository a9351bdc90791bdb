// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "DiskFaults.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <string>

namespace nimbral::test::diskfaults {
namespace {

std::mutex mutex;
bool armed = false;
Fault current;
std::string folderPrefix;
int matched = 0;
std::atomic<int> failed{0};

std::string pathOfDescriptor(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

bool isFolder(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether this call fails; sets errno when it does.
bool shouldFail(Call call, const std::string& path, int fd = -1) {
    if (path.empty()) {
        return false;
    }
    std::lock_guard lock(mutex);
    if (!armed || current.call != call || path.rfind(folderPrefix, 0) != 0) {
        return false;
    }
    if (call == Call::fsync && isFolder(fd) != current.onFolder) {
        return false;
    }
    if (matched++ < current.passFirst) {
        return false;
    }
    ++failed;
    errno = current.error;
    return true;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void arm(const Fault& fault) {
    std::lock_guard lock(mutex);
    current = fault;
    folderPrefix = fault.folder.toStdString();
    matched = 0;
    failed = 0;
    armed = true;
}

void disarm() {
    std::lock_guard lock(mutex);
    armed = false;
}

int failures() {
    return failed;
}

}  // namespace nimbral::test::diskfaults

using nimbral::test::diskfaults::Call;
using nimbral::test::diskfaults::pathOfDescriptor;
using nimbral::test::diskfaults::real;
using nimbral::test::diskfaults::shouldFail;

extern "C" {

ssize_t write(int fd, const void* buffer, size_t count) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    // Standard output and error are never ours to fail (and never need their path).
    if (fd > 2 && shouldFail(Call::write, pathOfDescriptor(fd))) {
        return -1;
    }
    return next(fd, buffer, count);
}

int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    if (shouldFail(Call::fsync, pathOfDescriptor(fd), fd)) {
        return -1;
    }
    return next(fd);
}

int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    if (shouldFail(Call::rename, to)) {
        return -1;
    }
    return next(from, to);
}

}  // extern "C"
