// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/WorkerPool.h"

#include <QThread>

#if defined(__linux__)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <mutex>

namespace nimbral::server {

namespace {

// glibc's allocator, fixed once for the process. A thread's heap grows and shrinks (mprotect,
// madvise) while its lock is held, and those calls wait for the process's memory map, which the
// workers' Argon2id regions of tens of mebibytes keep busy as they are mapped and unmapped: the
// event loop, freeing a request the transport's thread had allocated, waited for that lock for
// seconds in a burst of sign-ins. So heaps grow in large steps and are not trimmed, and the mmap
// threshold stays where it is (freeing a large mapped block would raise it, sending the next
// blocks of that size to the heaps): only blocks of 32 MiB and more are mapped of their own.
void fixAllocatorOnce() {
#if defined(__GLIBC__)
    static std::once_flag fixed;
    std::call_once(fixed, [] {
        constexpr int mib = 1024 * 1024;
        (void)mallopt(M_MMAP_THRESHOLD, 32 * mib);
        (void)mallopt(M_TOP_PAD, 32 * mib);
        (void)mallopt(M_TRIM_THRESHOLD, 1024 * mib);
    });
#endif
}

}  // namespace

WorkerPool::WorkerPool(int threads, std::function<void()> beforeEachJob)
    : _beforeEachJob(std::move(beforeEachJob)) {
    fixAllocatorOnce();
    // Each Argon2id holds its memory limit while it runs: a few threads bound what a burst of
    // sign-ins can take, and the rest wait their turn.
    _pool.setMaxThreadCount(threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 2, 8));
    // Threads stay for the next burst instead of being made anew for each sign-in.
    _pool.setExpiryTimeout(-1);
}

void WorkerPool::yieldToTheEventLoop() {
#if defined(__linux__)
    thread_local bool lowered = false;
    if (!lowered) {
        lowered = true;
        // On Linux a nice value applies to the one thread it is set for.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    }
#endif
}

WorkerPool::~WorkerPool() {
    _pool.waitForDone();
}

}  // namespace nimbral::server
