#include "server/WorkerPool.h"

#include <QThread>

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

WorkerPool::~WorkerPool() {
    _pool.waitForDone();
}

}  // namespace nimbral::server
