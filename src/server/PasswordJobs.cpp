// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/PasswordJobs.h"

#include "server/PasswordHasher.h"
#include "server/ServiceContext.h"
#include "server/WorkerPool.h"

namespace nimbral::server {

QCoro::Task<std::string> hashOnPool(ServiceContext& context, std::string password) {
    const PasswordHasher* hasher = context.hasher.get();
    QCoro::Task<std::string> hashing = context.workers.run(
        [hasher, password = std::move(password)] { return hasher->hash(password); });
    co_return co_await std::move(hashing);
}

QCoro::Task<bool> verifyOnPool(ServiceContext& context, std::string storedHash,
                               std::string password) {
    const PasswordHasher* hasher = context.hasher.get();
    QCoro::Task<bool> verifying = context.workers.run(
        [hasher, storedHash = std::move(storedHash), password = std::move(password)] {
            if (storedHash.empty()) {
                hasher->verify(hasher->dummyHash(), password);
                return false;
            }
            return hasher->verify(storedHash, password);
        });
    co_return co_await std::move(verifying);
}

}  // namespace nimbral::server
