#pragma once

#include "app/workspace/ClipboardService.h"
#include "app/workspace/VaultWorkspaceBackend.h"
#include "app/workspace/WorkspaceDialogs.h"
#include "core/models/Timestamp.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <optional>

namespace nimbral::test {

// A scripted vault core for the workspace. Every save is recorded with the vault it was given;
// while `hold` is set a save waits for release(); the next `failures` saves throw.
class FakeWorkspaceBackend : public QObject, public VaultWorkspaceBackend {
    Q_OBJECT

public:
    QList<Vault> saved;
    // "save" when a save starts, "saved" or "failed" when it ends: the order of events.
    QStringList* log = nullptr;
    int failures = 0;
    bool hold = false;
    int waiting = 0;
    // The stored copy's updatedAt; advanced by one second per save.
    Timestamp storedAt = Timestamp::fromMicrosecondsSinceEpoch(1'800'000'000'000'000, false);

    void release() { Q_EMIT released(); }

    QCoro::Task<Vault> saveVault(Vault vault) override;
    // Whether a sync account is stored; reading it fails while `syncAccountUnreadable` is set.
    bool syncAccount = false;
    bool syncAccountUnreadable = false;
    int syncAccountReads = 0;
    QCoro::Task<bool> hasSyncAccount() override;

    // The attachment codec is the real one (libsodium); the next `codecFailures` calls throw.
    int codecFailures = 0;
    int encodes = 0;
    QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes) override;
    QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data) override;

Q_SIGNALS:
    void released();
};

// The editor dialog answered in advance.
class FakeWorkspaceDialogs : public WorkspaceDialogs {
public:
    std::optional<VaultEntry> answer;
    QList<VaultEntry> asked;

    QCoro::Task<std::optional<VaultEntry>> editEntry(VaultEntry entry) override {
        asked.append(entry);
        co_return answer;
    }
};

// A clipboard in memory.
class FakeClipboard : public ClipboardService {
public:
    QString content;
    int secretWrites = 0;
    int clears = 0;

    void setSecretText(const QString& text) override {
        content = text;
        ++secretWrites;
    }
    QString text() const override { return content; }
    void clear() override {
        content.clear();
        ++clears;
    }
};

// Local times that advance by one minute per reading, from a fixed start.
class FakeClock {
public:
    explicit FakeClock(Timestamp start) : _next(start) {}
    Timestamp operator()() {
        const Timestamp now = _next;
        _next =
            Timestamp::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() + 60'000'000, false);
        return now;
    }
    void set(Timestamp next) { _next = next; }

private:
    Timestamp _next;
};

}  // namespace nimbral::test
