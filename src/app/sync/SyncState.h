// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/AppDurations.h"
#include "app/sync/SyncDialogs.h"
#include "app/workspace/VaultSaver.h"
#include "core/crypto/ChatIdentity.h"
#include "core/models/Clock.h"
#include "core/models/TrustedDevice.h"
#include "core/models/Vault.h"
#include "core/sync/SyncAccount.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace nimbral {

class ChatBackend;
class SyncApi;
class SyncBackend;
class SyncEndpoint;
class VaultWorkspace;

// What the sync flows are given; all of it outlives the open vault.
struct SyncServices {
    SyncApi& api;
    SyncBackend& backend;
    // The chat keys: the chat identity that a connect publishes is made and checked here.
    ChatBackend& chatBackend;
    SyncDialogs& dialogs;
    SyncEndpoint& endpoint;
    AppDurations durations;
    // The UTC instant that session expiry is measured against.
    Clock nowUtc = [] { return Timestamp::nowUtc(); };
};

// The open vault's sync flows beside its workspace: connecting this device (first upload or a
// merge with the cloud's vault), disconnecting, the user's "sync now", the automatic sync on
// timers and after each local save, the devices of the account and the sync password. Changes to
// the vault go through the workspace, its only writer.
//
// Every flow runs as a coroutine on the UI thread and checks after each wait that it still
// exists and that the workspace is still shown. `_syncing` is set while a flow the user started
// runs; `_autoSyncing` keeps two automatic passes from overlapping (a pass that finds it set is
// dropped, not queued).
class SyncState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created with the open vault's workspace")
    // True while a sync action that the user started runs: the top bar's sync button is disabled
    // and shows that it is busy.
    Q_PROPERTY(bool syncing READ syncing NOTIFY syncingChanged)

public:
    // Without services there is no sync account on this device as far as the flows can tell.
    SyncState(VaultWorkspace& workspace, const SyncServices* services, QObject* parent = nullptr);
    ~SyncState() override;

    // The devices the settings dialog shows: the open vault's own until sync replaces them.
    const QList<TrustedDevice>& trustedDevices() const { return _trustedDevices; }
    bool syncing() const { return _syncing; }
    bool autoSyncing() const { return _autoSyncing; }

    // Starts the automatic sync's first pass, a while after the workspace has been shown.
    void start();
    // The end of the open vault: every timer stops and no flow changes anything from here.
    void end();

    // The top bar's sync button.
    Q_INVOKABLE void openSyncDialog();
    Q_INVOKABLE void revokeOtherDevices();

    // --- The flows by their own names, as tasks for callers that wait for the end -------------
    QCoro::Task<> _openSyncDialog();
    // Runs a user's sync action with the busy flag, turning its failures into one message.
    QCoro::Task<> _runSyncAction(std::function<QCoro::Task<>()> action);
    QCoro::Task<> _connect(SyncDialogResult request);
    QCoro::Task<> _logout();
    // Whether a sync account is stored (one that cannot be read counts as none).
    QCoro::Task<bool> hasStoredAccount();
    // The logout as another feature asks for it: never throws, tells nothing when it fails.
    QCoro::Task<> disconnect();
    void _startAutoSync();
    void _scheduleAutoUpload();
    // uploadUnsent (the first pass after opening): uploads what this device stored and never sent
    // even when the cloud has nothing newer.
    QCoro::Task<> _runAutoSync(bool silent, bool uploadLocal, bool uploadUnsent = false);
    QCoro::Task<SyncAccount> _refreshSyncAccountIfNeeded(SyncAccount account);
    QCoro::Task<SyncAccount> _refreshSyncAccountIfNeeded(SyncAccount account,
                                                         quint64 accountGeneration);
    QCoro::Task<> _refreshDevicesFromSync();
    QCoro::Task<> _revokeOtherDevices();
    QCoro::Task<> _changeSyncPassword();
    // The vault's chat identity, created (and saved) first when it has none.
    QCoro::Task<ChatIdentity> _ensureChatIdentity(bool publish);
    // Publishes the public key when a sync account is stored; never fails.
    QCoro::Task<> _publishChatIdentity(ChatIdentity identity);

    // The timers, for tests: null while not running (the periodic one is forgotten when
    // cancelled, so that the next connect starts it again).
    const QTimer* autoSyncTimer() const { return _autoSyncTimer.get(); }
    const QTimer* autoUploadTimer() const { return _autoUploadTimer.get(); }
    const QTimer* startupSyncTimer() const { return _startupSyncTimer.get(); }

Q_SIGNALS:
    void syncingChanged();
    // The device list that the settings dialog shows was replaced.
    void trustedDevicesChanged();
    // A connect has stored the new account (the chat socket opens with it).
    void accountConnected();
    // The user disconnected this device: the stored account is gone.
    void loggedOut();

private:
    bool shown() const;
    void showSnack(const QString& text);
    void setSyncing(bool syncing);
    void setTrustedDevices(QList<TrustedDevice> devices);
    void stopAutoSync();
    // The session the service no longer accepts: the stored account goes and the timers stop.
    QCoro::Task<> dropAccount();
    // Does what the failure table said: drops the account, shows the message.
    QCoro::Task<> reportFailure(bool dropAccount, std::optional<QString> message);
    // Uploads the stored vault on top of `baseVersion` and stores the version the service gave.
    // Refuses to replace a cloud version that this vault's key does not open. `api` is the
    // client to use (the typed address's during a connect).
    QCoro::Task<SyncAccount> uploadStep(SyncApi& api, SyncAccount account, qint64 baseVersion,
                                        quint64 accountGeneration);
    // Merges a cloud version of this vault into the open one through its writer; throws when the
    // result could not be stored, and ends the flow quietly when the vault went meanwhile. The
    // cloud's master package is stored when it is a later change than this device's, so the
    // password changed on another device is this one's too, and the next upload carries it.
    QCoro::Task<VaultSaver::Applied> applyCloudVersion(Vault opened, EncryptedVaultBundle cloud);
    // Whether this device holds changes that the cloud has not seen yet.
    QCoro::Task<bool> hasUnsentChanges();
    // A flow that writes the stored account holds the account's generation from its start; a
    // logout, a reconnect or a revoke starts a new one, and every flow of an older generation
    // ends at its next step and writes nothing (throws AccountOvertaken).
    quint64 newAccountGeneration() { return ++_accountGeneration; }
    void requireCurrent(quint64 accountGeneration) const;
    // Writes the account unless a newer generation has begun.
    QCoro::Task<> writeAccountIf(quint64 accountGeneration, SyncAccount account);
    QCoro::Task<QString> serverAddressForDialog();

    QPointer<VaultWorkspace> _workspace;
    const SyncServices* _services;
    QList<TrustedDevice> _trustedDevices;
    bool _syncing = false;
    bool _autoSyncing = false;
    bool _ended = false;
    quint64 _accountGeneration = 0;
    // The cloud version known to hold this vault (uploaded, downloaded or merged here): an
    // upload on top of another version first checks that it opens with this vault's key.
    std::optional<qint64> _verifiedVersion;
    std::unique_ptr<QTimer> _autoSyncTimer;
    std::unique_ptr<QTimer> _autoUploadTimer;
    std::unique_ptr<QTimer> _startupSyncTimer;
};

}  // namespace nimbral
