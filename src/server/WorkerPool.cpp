#include "server/WorkerPool.h"

#include <QThread>

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>

namespace nimbral::server {

WorkerPool::WorkerPool(int threads, std::function<void()> beforeEachJob)
    : _beforeEachJob(std::move(beforeEachJob)) {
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
