// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
    // The copies returned by the saves that succeeded, in order.
    QList<Vault> stored;
    // The saves running now, and the most that ever ran at once.
    int running = 0;
    int mostRunning = 0;
    // "save" when a save starts, "saved" or "failed" when it ends: the order of events.
    QStringList* log = nullptr;
    int failures = 0;
    bool hold = false;
    int waiting = 0;
    // The stored copy's updatedAt; advanced by one second per save.
    Timestamp storedAt = Timestamp::fromMicrosecondsSinceEpoch(1'800'000'000'000'000, false);

    // Lets the saves waiting now go on. A save already released is not released again before
    // it resumes: its wait is a queued connection, and a second call would resume it twice.
    void release();
    // Stops holding and lets every held save finish.
    void releaseAll();

    QCoro::Task<Vault> saveVault(Vault vault) override;
    // Saves as saveVault does, after recording the cloud bundle's master package (its JSON text).
    QStringList mergedMasterPackages;
    QCoro::Task<Vault> saveMergedVault(Vault vault, EncryptedVaultBundle cloud) override;
    // The stored master password: a change from any other throws SodiumDecryptionException
    // before anything is saved; else it saves as saveVault does (failures and holds included)
    // and the password is the new one once that save succeeded.
    QString masterPassword = QStringLiteral("master");
    QCoro::Task<Vault> changeMasterPassword(Vault vault, QString currentMasterPassword,
                                            QString newMasterPassword) override;

    // The attachment codec is the real one (libsodium); the next `codecFailures` calls throw.
    int codecFailures = 0;
    int encodes = 0;
    QCoro::Task<QByteArray> encodeAttachmentData(QByteArray bytes) override;
    QCoro::Task<QByteArray> decodeAttachmentData(QByteArray base64Data) override;

Q_SIGNALS:
    void released();

private:
    // Saves waiting that no release has reached yet.
    int _unreleased = 0;
};

}  // namespace nimbral::test
