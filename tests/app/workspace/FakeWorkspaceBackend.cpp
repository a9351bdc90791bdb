#include "FakeWorkspaceBackend.h"

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace nimbral::test {

QCoro::Task<Vault> FakeWorkspaceBackend::saveVault(Vault vault) {
    saved.append(vault);
    if (log != nullptr) {
        log->append(QStringLiteral("save"));
    }
    if (hold) {
        ++waiting;
        co_await qCoro(this, &FakeWorkspaceBackend::released);
        --waiting;
    }
    if (failures > 0) {
        --failures;
        if (log != nullptr) {
            log->append(QStringLiteral("failed"));
        }
        throw std::runtime_error("storage failed");
    }
    if (log != nullptr) {
        log->append(QStringLiteral("saved"));
    }
    storedAt =
        Timestamp::fromMicrosecondsSinceEpoch(storedAt.microsecondsSinceEpoch() + 1'000'000, false);
    co_return vault.copyWith(storedAt);
}

QCoro::Task<bool> FakeWorkspaceBackend::hasSyncAccount() {
    ++syncAccountReads;
    if (syncAccountUnreadable) {
        throw std::runtime_error("secure storage unavailable");
    }
    co_return syncAccount;
}

}  // namespace nimbral::test
