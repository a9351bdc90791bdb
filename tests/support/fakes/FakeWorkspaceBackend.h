#pragma once

#include "app/workspace/VaultWorkspaceBackend.h"
#include "core/models/Timestamp.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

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
    // Stops holding and lets every held save finish.
    void releaseAll();

    QCoro::Task<Vault> saveVault(Vault vault) override;

    // The attachment codec is the real one (libsodium); the next `codecFailures` calls throw.
    int codecFailures = 0;
    int encodes = 0;
    QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes) override;
    QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data) override;

Q_SIGNALS:
    void released();
};

}  // namespace nimbral::test
