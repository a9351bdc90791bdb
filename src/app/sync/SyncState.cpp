// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/sync/SyncState.h"

#include "app/chats/ChatBackend.h"
#include "app/common/DetachedTask.h"
#include "app/sync/ChatIdentityEntry.h"
#include "app/sync/SyncBackend.h"
#include "app/sync/SyncMerge.h"
#include "app/sync/SyncMessages.h"
#include "app/workspace/VaultWorkspace.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/FormatException.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/sync/SyncApi.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"

#include <QProcessEnvironment>

#include <utility>

namespace nimbral {

namespace {

// Session tokens are renewed when they expire within this time.
constexpr qint64 refreshMarginMicros = 5LL * 60 * 1'000'000;

// No length is passed, so the literal has to end with a null character.
QString text(const char16_t* literal) {
    return QString::fromUtf16(literal);
}

// A failure caught inside a flow, kept until the flow may await again (nothing can be awaited
// inside a catch block).
struct CaughtFailure {
    bool api = false;
    QString error;
    int statusCode = 0;
    // The upload would have replaced a cloud vault that this vault's key does not open.
    bool otherVault = false;
    // The system's secure storage refused (a locked keyring whose prompt was dismissed, no
    // Secret Service): not the network's fault, and the user is told so.
    bool keyring = false;

    // A refused sign-in ("INVALID_CREDENTIALS", with status 401 from the service) is the typed
    // password's fault, not the stored session's: a mistyped reconnect keeps the account.
    bool sessionRejected() const {
        // Status 401 with "INVALID_CREDENTIALS" gives false, status 401 with another error gives
        // true, and "UNAUTHORIZED" gives true whatever the status.
        return api && error != QStringLiteral("INVALID_CREDENTIALS") &&
               (statusCode == 401 || error == QStringLiteral("UNAUTHORIZED"));
    }
};

// What a failure comes to: whether the stored session is dead (the account goes and the timers
// stop) and the one message shown, if any.
struct FailureOutcome {
    bool dropAccount = false;
    std::optional<QString> message;
};

enum class FailureStyle { userAction, automatic, silent };

// The one table from a failure to what the user is told, for the user's sync actions, the
// "sync now" pass and the timer-driven passes (silent: only what the user must act on).
FailureOutcome outcomeOf(const CaughtFailure& failure, FailureStyle style) {
    const bool action = style == FailureStyle::userAction;
    const bool silent = style == FailureStyle::silent;
    const auto shown = [silent](const char16_t* message) -> std::optional<QString> {
        if (silent) {
            return std::nullopt;
        }
        return text(message);
    };
    if (failure.otherVault) {
        // Even silently: this device no longer syncs until the user chooses.
        return {.message = text(syncmessages::otherVaultInCloud)};
    }
    if (failure.keyring) {
        return {.message = shown(action ? syncmessages::actionKeyringRefused
                                        : syncmessages::autoKeyringRefused)};
    }
    if (failure.api && failure.error == QStringLiteral("VERSION_CONFLICT")) {
        return {.message = shown(action ? syncmessages::actionVersionConflict
                                        : syncmessages::autoVersionConflict)};
    }
    if (failure.api && failure.error == QStringLiteral("SYNC_NOT_CONFIGURED") && action) {
        return {.message = text(syncmessages::actionNotConfigured)};
    }
    if (failure.sessionRejected() ||
        (failure.api && failure.error == QStringLiteral("SYNC_NOT_CONFIGURED"))) {
        // Even silently: the user has to connect again.
        return {.dropAccount = true,
                .message = text(action ? syncmessages::actionSessionExpired
                                       : syncmessages::autoSessionExpired)};
    }
    if (failure.api) {
        std::optional<QString> message =
            shown(action ? syncmessages::actionFailedWithCode : syncmessages::autoFailedWithCode);
        if (message) {
            *message += failure.error + QLatin1Char('.');
        }
        return {.message = message};
    }
    return {.message = shown(action ? syncmessages::actionFailed : syncmessages::autoFailed)};
}

// A flow of an account generation that a logout, reconnect or revoke has ended: it stops where it
// is, writes nothing and shows nothing.
struct AccountOvertaken {};

// A cloud version that this vault's key does not open would be replaced by an upload.
struct OtherVaultInCloud {};

// The open vault could not store what a flow needs stored before it goes on.
struct NotStored {};

// Reads the stored account; a store that cannot be read holds no usable account, so every
// flow that needs one treats a failure as "no account".
QCoro::Task<std::optional<SyncAccount>> readAccountOrNone(SyncBackend& backend) {
    try {
        QCoro::Task<std::optional<SyncAccount>> read = backend.readAccount();
        // Awaited inside the try block, so that a failure during the read is caught here and does
        // not reach the calling flow.
        co_return co_await std::move(read);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Signs the device out on the service once its account is forgotten here. Nobody waits for it
// and its failure changes nothing: a service from before the call (404) or one out of reach
// keeps the session until it expires, as every service did before.
QCoro::Task<> signOutOnService(SyncApi& api, SyncSession session) {
    try {
        QCoro::Task<> logout = api.logout(std::move(session));
        co_await std::move(logout);
    } catch (...) {
    }
}

}  // namespace

SyncState::SyncState(VaultWorkspace& workspace, const SyncServices* services, QObject* parent)
    : QObject(parent),
      _workspace(&workspace),
      _services(services),
      _trustedDevices(workspace.vault().devices) {
    connect(workspace.saver(), &VaultSaver::saveFinished, this, [this](bool succeeded, bool edit) {
        if (succeeded && edit && shown()) {
            _scheduleAutoUpload();
        }
    });
}

SyncState::~SyncState() {
    end();
}

void SyncState::start() {
    if (_services == nullptr || _ended || _startupSyncTimer) {
        return;
    }
    _startupSyncTimer = std::make_unique<QTimer>();
    _startupSyncTimer->setObjectName(QStringLiteral("startupSyncTimer"));
    _startupSyncTimer->setSingleShot(true);
    _startupSyncTimer->setInterval(_services->durations.firstSyncDelay);
    connect(_startupSyncTimer.get(), &QTimer::timeout, this, [this] {
        if (!shown()) {
            return;
        }
        _startAutoSync();
        detach(_runAutoSync(true, false, true));
    });
    _startupSyncTimer->start();
}

void SyncState::end() {
    // Set before the timers go and never cleared, so a flow that resumes later cannot start them
    // again: _startAutoSync and _scheduleAutoUpload both test it.
    _ended = true;
    _startupSyncTimer.reset();
    stopAutoSync();
}

bool SyncState::shown() const {
    // The workspace pointer turns null when the workspace is destroyed, so it is tested before
    // isEnded() is called on it.
    return !_ended && _workspace && !_workspace->isEnded();
}

void SyncState::showSnack(const QString& message) {
    // A message that arrives after the vault has closed is dropped, so flows can report after a
    // wait without testing shown() themselves.
    if (shown()) {
        _workspace->_showSnack(message);
    }
}

void SyncState::setSyncing(bool syncing) {
    // Signals only on a real change. An action nested in another sets true again, and listeners
    // hear nothing.
    if (_syncing != syncing) {
        _syncing = syncing;
        Q_EMIT syncingChanged();
    }
}

void SyncState::setTrustedDevices(QList<TrustedDevice> devices) {
    _trustedDevices = std::move(devices);
    Q_EMIT trustedDevicesChanged();
}

void SyncState::stopAutoSync() {
    // Forgotten, not only stopped: the next connect starts a new periodic timer.
    _autoSyncTimer.reset();
    // This timer object is kept and only stopped, since _scheduleAutoUpload restarts an existing
    // one. A later save can therefore start it again even with no account; the pass then ends at
    // the account check.
    if (_autoUploadTimer) {
        _autoUploadTimer->stop();
    }
}

// --- The sync dialog ---------------------------------------------------------------------------

void SyncState::openSyncDialog() {
    detach(_openSyncDialog());
}

// Looks in three places, and the first that has an address wins: the store, the endpoint in use,
// the environment. The services must not be null, which _openSyncDialog checks before calling.
QCoro::Task<QString> SyncState::serverAddressForDialog() {
    QPointer<SyncState> self(this);
    // Copied before the first wait: the services outlive this object, so the local pointer stays
    // valid even if the object is gone on return.
    const SyncServices* services = _services;
    std::optional<QString> stored;
    try {
        QCoro::Task<std::optional<QString>> read = services->backend.readServerAddress();
        stored = co_await std::move(read);
    } catch (...) {
        // A store that cannot be read holds no address either.
    }
    if (stored && !stored->isEmpty()) {
        co_return *stored;
    }
    if (self && services->endpoint.address()) {
        co_return services->endpoint.address()->text();
    }
    // Gives an empty string when the variable is not set, so the dialog then starts with no
    // address.
    co_return QProcessEnvironment::systemEnvironment().value(
        QString::fromLatin1(SyncServerAddress::environmentVariable));
}

QCoro::Task<> SyncState::_openSyncDialog() {
    QPointer<SyncState> self(this);
    if (_services == nullptr || !shown()) {
        co_return;
    }
    const SyncServices* services = _services;
    // An account that cannot be read cannot be used: the dialog offers to connect anew.
    QCoro::Task<std::optional<SyncAccount>> read = readAccountOrNone(services->backend);
    // The account is read before the dialog opens and may be empty, which the dialog accepts. The
    // busy flag is not set yet; it goes up only once an action has been chosen.
    const std::optional<SyncAccount> account = co_await std::move(read);
    if (!self) {
        co_return;
    }
    QCoro::Task<QString> addressLookup = serverAddressForDialog();
    const QString address = co_await std::move(addressLookup);
    if (!self || !shown()) {
        co_return;
    }
    QCoro::Task<std::optional<SyncDialogResult>> ask = services->dialogs.askSync(account, address);
    std::optional<SyncDialogResult> result = co_await std::move(ask);
    // An empty result ends the flow with nothing changed.
    if (!self || !result || !shown()) {
        co_return;
    }
    switch (result->action) {
        case SyncDialogAction::connect: {
            // Checked before anything is sent, so that nothing reaches an address the user did
            // not mean (or one in the clear).
            if (!SyncServerAddress::parse(result->serverAddress)) {
                showSnack(text(syncmessages::badServerAddress));
                co_return;
            }
            // The lambda holds its own copy of the request, and _connect takes it by value, so the
            // running connect does not depend on the dialog's result.
            SyncDialogResult request = *result;
            QCoro::Task<> run =
                _runSyncAction([this, request]() -> QCoro::Task<> { return _connect(request); });
            co_await std::move(run);
            break;
        }
        case SyncDialogAction::upload: {
            QCoro::Task<> run = _runSyncAction([this]() -> QCoro::Task<> {
                QPointer<SyncState> self(this);
                // Stores pending edits first, so that the pass starts from a stored vault that
                // includes them. A failure here is reported by _runSyncAction, whereas
                // _runAutoSync reports its own.
                QCoro::Task<> flush = _workspace->_flushPendingLocalSave();
                co_await std::move(flush);
                if (!self || !shown()) {
                    co_return;
                }
                _startAutoSync();
                QCoro::Task<> sync = _runAutoSync(false, true);
                co_await std::move(sync);
            });
            co_await std::move(run);
            break;
        }
        case SyncDialogAction::logout: {
            QCoro::Task<> run = _runSyncAction([this]() -> QCoro::Task<> { return _logout(); });
            co_await std::move(run);
            break;
        }
        case SyncDialogAction::changePassword: {
            QCoro::Task<> run =
                _runSyncAction([this]() -> QCoro::Task<> { return _changeSyncPassword(); });
            co_await std::move(run);
            break;
        }
    }
}

QCoro::Task<> SyncState::_runSyncAction(std::function<QCoro::Task<>()> action) {
    QPointer<SyncState> self(this);
    const bool wasSyncing = _syncing;
    setSyncing(true);
    std::optional<CaughtFailure> failure;
    try {
        QCoro::Task<> running = action();
        co_await std::move(running);
    } catch (const AccountOvertaken&) {
        // A newer account flow has taken over; it reports for itself.
    } catch (const OtherVaultInCloud&) {
        failure = CaughtFailure{.otherVault = true};
    } catch (const SyncApiException& e) {
        failure = CaughtFailure{.api = true, .error = e.error(), .statusCode = e.statusCode()};
    } catch (const SecureStorageException&) {
        failure = CaughtFailure{.keyring = true};
    } catch (...) {
        failure = CaughtFailure{};
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        const FailureOutcome outcome = outcomeOf(*failure, FailureStyle::userAction);
        QCoro::Task<> report = reportFailure(outcome.dropAccount, outcome.message);
        co_await std::move(report);
        if (!self) {
            co_return;
        }
    }
    // An action run inside another (the password change from the dialog) leaves the flag to
    // the outer one.
    if (!wasSyncing) {
        setSyncing(false);
    }
}

QCoro::Task<> SyncState::dropAccount() {
    QPointer<SyncState> self(this);
    newAccountGeneration();
    SyncBackend& backend = _services->backend;
    try {
        QCoro::Task<> clear = backend.clearAccount();
        co_await std::move(clear);
    } catch (...) {
        // The session is dead either way; the next use of it fails the same way.
    }
    if (self) {
        stopAutoSync();
    }
}

QCoro::Task<> SyncState::reportFailure(bool dropsAccount, std::optional<QString> message) {
    QPointer<SyncState> self(this);
    if (dropsAccount) {
        QCoro::Task<> drop = dropAccount();
        co_await std::move(drop);
        if (!self) {
            co_return;
        }
    }
    if (message) {
        showSnack(*message);
    }
}

void SyncState::requireCurrent(quint64 accountGeneration) const {
    if (accountGeneration != _accountGeneration || _ended) {
        throw AccountOvertaken{};
    }
}

QCoro::Task<> SyncState::writeAccountIf(quint64 accountGeneration, SyncAccount account) {
    requireCurrent(accountGeneration);
    QCoro::Task<> store = _services->backend.writeAccount(std::move(account));
    co_await std::move(store);
}

// --- Connect, upload, logout -------------------------------------------------------------------

QCoro::Task<> SyncState::_connect(SyncDialogResult request) {
    QPointer<SyncState> self(this);
    const SyncServices* services = _services;
    const std::optional<SyncServerAddress> address =
        SyncServerAddress::parse(request.serverAddress);
    if (!address) {
        throw std::invalid_argument("server address");
    }
    // A reconnect ends every flow of the account stored so far.
    const quint64 generation = newAccountGeneration();

    QCoro::Task<ChatIdentity> ensure = _ensureChatIdentity(false);
    const ChatIdentity identity = co_await std::move(ensure);
    if (!self || !shown()) {
        co_return;
    }
    requireCurrent(generation);

    // Everything of the connect goes to the typed address; the app's own address changes only
    // once the new account is stored, so no stored token ever reaches an address only typed.
    const std::unique_ptr<SyncApi> typed = services->api.at(*address);
    QCoro::Task<SyncSession> connecting =
        typed->connect(request.email, request.password, request.deviceName, identity.publicKey,
                       text(syncmessages::vaultKeyPlaceholderPrefix) + request.deviceName);
    const SyncSession session = co_await std::move(connecting);
    const SyncAccount account{.email = request.email, .session = session};
    QCoro::Task<> publish = typed->updateChatPublicKey(identity.publicKey, session);
    co_await std::move(publish);
    QCoro::Task<std::optional<RemoteVault>> download = typed->downloadLatestVault(session);
    std::optional<RemoteVault> remote = co_await std::move(download);
    if (!self || !shown()) {
        co_return;
    }
    requireCurrent(generation);

    qint64 baseVersion = session.vaultVersion;
    if (!remote) {
        QCoro::Task<bool> flush = _workspace->saver()->flush();
        const bool flushed = co_await std::move(flush);
        if (!self || !shown()) {
            co_return;
        }
        if (!flushed) {
            throw NotStored{};
        }
    } else {
        QCoro::Task<Vault> open =
            services->backend.unlockEncryptedVaultWithCurrentKey(remote->bundle);
        Vault opened = co_await std::move(open);
        if (!self || !shown()) {
            co_return;
        }
        requireCurrent(generation);
        QCoro::Task<VaultSaver::Applied> apply =
            applyCloudVersion(std::move(opened), remote->bundle);
        co_await std::move(apply);
        _verifiedVersion = remote->version;
        baseVersion = remote->version;
    }
    QCoro::Task<SyncAccount> upload = uploadStep(*typed, account, baseVersion, generation);
    co_await std::move(upload);
    if (!self) {
        co_return;
    }
    services->endpoint.setAddress(*address);
    QCoro::Task<> rememberAddress = services->backend.writeServerAddress(address->text());
    co_await std::move(rememberAddress);
    if (!self || !shown()) {
        co_return;
    }
    showSnack(text(remote ? syncmessages::connectedMerged : syncmessages::connectedUploaded));

    Q_EMIT accountConnected();
    if (!self || !shown()) {
        co_return;
    }
    QCoro::Task<> devices = _refreshDevicesFromSync();
    co_await std::move(devices);
    if (self && shown()) {
        _startAutoSync();
    }
}

QCoro::Task<VaultSaver::Applied> SyncState::applyCloudVersion(Vault opened,
                                                              EncryptedVaultBundle cloud) {
    QPointer<SyncState> self(this);
    QCoro::Task<VaultSaver::Applied> apply =
        _workspace->saver()->applyRemote(std::move(opened), &_mergeVaultsForSync, std::move(cloud));
    const VaultSaver::Applied applied = co_await std::move(apply);
    if (!self || !shown()) {
        // The vault was locked or closed meanwhile: the flow ends quietly.
        throw AccountOvertaken{};
    }
    if (!applied.stored) {
        throw NotStored{};
    }
    co_return applied;
}

QCoro::Task<SyncAccount> SyncState::uploadStep(SyncApi& api, SyncAccount account,
                                               qint64 baseVersion, quint64 accountGeneration) {
    QPointer<SyncState> self(this);
    const SyncServices* services = _services;
    if (baseVersion > 0 && _verifiedVersion != baseVersion &&
        baseVersion == account.session.vaultVersion) {
        // The version the account names was exchanged here; under this vault's key, it is this
        // vault, and no download is needed to know it.
        QCoro::Task<bool> synced = services->backend.syncedUnderCurrentKey();
        const bool underThisKey = co_await std::move(synced);
        if (!self) {
            throw AccountOvertaken{};
        }
        if (underThisKey) {
            _verifiedVersion = baseVersion;
        }
    }
    if (baseVersion > 0 && _verifiedVersion != baseVersion) {
        // The upload would replace the cloud's version `baseVersion`: it must be this vault (a
        // backup of another vault imported here, or another vault created, must not overwrite
        // what every other device syncs). Only the vault package's key is checked.
        QCoro::Task<std::optional<RemoteVault>> download = api.downloadLatestVault(account.session);
        const std::optional<RemoteVault> cloud = co_await std::move(download);
        if (!self) {
            throw AccountOvertaken{};
        }
        requireCurrent(accountGeneration);
        if (cloud && cloud->version == baseVersion) {
            QCoro::Task<bool> check = services->backend.opensWithCurrentKey(cloud->bundle);
            const bool ours = co_await std::move(check);
            if (!self) {
                throw AccountOvertaken{};
            }
            if (!ours) {
                throw OtherVaultInCloud{};
            }
            _verifiedVersion = baseVersion;
        }
    }
    QCoro::Task<EncryptedVaultBundle> read = services->backend.requireLocalVault();
    EncryptedVaultBundle bundle = co_await std::move(read);
    if (!self) {
        throw AccountOvertaken{};
    }
    requireCurrent(accountGeneration);
    QCoro::Task<qint64> upload = api.uploadVault(baseVersion, bundle, account.session);
    const qint64 version = co_await std::move(upload);
    if (!self) {
        throw AccountOvertaken{};
    }
    _verifiedVersion = version;
    SyncAccount next = account.copyWith(account.session.copyWith(version));
    QCoro::Task<> store = writeAccountIf(accountGeneration, next);
    co_await std::move(store);
    QCoro::Task<> remember = services->backend.rememberSyncedVault(std::move(bundle));
    co_await std::move(remember);
    co_return next;
}

QCoro::Task<> SyncState::_logout() {
    QPointer<SyncState> self(this);
    // The services outlive this object, which may go while the store is read.
    const SyncServices* services = _services;
    // Every pass still running ends here and writes nothing back.
    newAccountGeneration();
    QCoro::Task<std::optional<SyncAccount>> read = readAccountOrNone(services->backend);
    const std::optional<SyncAccount> account = co_await std::move(read);
    QCoro::Task<> clear = services->backend.clearAccount();
    co_await std::move(clear);
    if (account) {
        detach(signOutOnService(services->api, account->session));
    }
    if (!self || !shown()) {
        co_return;
    }
    _verifiedVersion.reset();
    setTrustedDevices(_workspace->vault().devices);
    stopAutoSync();
    Q_EMIT loggedOut();
    if (!self || !shown()) {
        co_return;
    }
    showSnack(text(syncmessages::loggedOut));
}

QCoro::Task<bool> SyncState::hasStoredAccount() {
    if (_services == nullptr) {
        co_return false;
    }
    QCoro::Task<std::optional<SyncAccount>> read = readAccountOrNone(_services->backend);
    const std::optional<SyncAccount> account = co_await std::move(read);
    co_return account.has_value();
}

QCoro::Task<> SyncState::disconnect() {
    if (_services == nullptr) {
        co_return;
    }
    try {
        QCoro::Task<> logout = _logout();
        co_await std::move(logout);
    } catch (...) {
        // A store that cannot be written keeps the account; the upload check still refuses to
        // replace the cloud vault with another one.
    }
}

// --- Automatic sync ----------------------------------------------------------------------------

void SyncState::_startAutoSync() {
    // An existing timer is a running one, because stopAutoSync deletes it. Calls from several
    // flows therefore do not restart the interval.
    if (_services == nullptr || _ended || _autoSyncTimer) {
        return;
    }
    _autoSyncTimer = std::make_unique<QTimer>();
    _autoSyncTimer->setObjectName(QStringLiteral("autoSyncTimer"));
    _autoSyncTimer->setInterval(_services->durations.periodicCloudCheck);
    connect(_autoSyncTimer.get(), &QTimer::timeout, this,
            [this] { detach(_runAutoSync(true, false)); });
    _autoSyncTimer->start();
}

// Does not ask whether an account is stored; the pass finds out when the timer fires.
void SyncState::_scheduleAutoUpload() {
    if (_services == nullptr || _ended) {
        return;
    }
    if (!_autoUploadTimer) {
        _autoUploadTimer = std::make_unique<QTimer>();
        _autoUploadTimer->setObjectName(QStringLiteral("autoUploadTimer"));
        _autoUploadTimer->setSingleShot(true);
        _autoUploadTimer->setInterval(_services->durations.autoUploadDelay);
        connect(_autoUploadTimer.get(), &QTimer::timeout, this,
                [this] { detach(_runAutoSync(true, true)); });
    }
    // A burst of saves gives one upload after the last.
    _autoUploadTimer->start();
}

QCoro::Task<SyncAccount> SyncState::_refreshSyncAccountIfNeeded(SyncAccount account) {
    return _refreshSyncAccountIfNeeded(std::move(account), _accountGeneration);
}

QCoro::Task<SyncAccount> SyncState::_refreshSyncAccountIfNeeded(SyncAccount account,
                                                                quint64 accountGeneration) {
    QPointer<SyncState> self(this);
    const SyncServices* services = _services;
    const qint64 limit = services->nowUtc().microsecondsSinceEpoch() + refreshMarginMicros;
    if (account.session.expiresAt.microsecondsSinceEpoch() > limit) {
        co_return account;
    }
    QCoro::Task<SyncSession> refresh = services->api.refreshSession(account.session);
    const SyncSession fresh = co_await std::move(refresh);
    if (!self) {
        throw AccountOvertaken{};
    }
    SyncAccount renewed = account.copyWith(fresh.copyWith(account.session.vaultVersion));
    QCoro::Task<> store = writeAccountIf(accountGeneration, renewed);
    co_await std::move(store);
    co_return renewed;
}

QCoro::Task<bool> SyncState::hasUnsentChanges() {
    if (_workspace && _workspace->saver()->hasUnsavedChanges()) {
        co_return true;
    }
    QCoro::Task<bool> changed = _services->backend.localVaultChangedSinceSync();
    co_return co_await std::move(changed);
}

QCoro::Task<> SyncState::_runAutoSync(bool silent, bool uploadLocal, bool uploadUnsent) {
    QPointer<SyncState> self(this);
    if (_services == nullptr || _ended || _autoSyncing || (silent && _syncing)) {
        co_return;
    }
    // Set before the first wait: two passes started at once are one pass.
    _autoSyncing = true;
    const SyncServices* services = _services;
    const quint64 generation = _accountGeneration;
    QCoro::Task<std::optional<SyncAccount>> read = readAccountOrNone(services->backend);
    const std::optional<SyncAccount> stored = co_await std::move(read);
    if (!self) {
        co_return;
    }
    if (!stored || !shown() || generation != _accountGeneration) {
        _autoSyncing = false;
        co_return;
    }

    std::optional<CaughtFailure> failure;
    try {
        QCoro::Task<SyncAccount> refresh = _refreshSyncAccountIfNeeded(*stored, generation);
        SyncAccount account = co_await std::move(refresh);
        const SyncSession session = account.session;
        QCoro::Task<std::optional<qint64>> ask = services->api.latestVaultVersion(session);
        const std::optional<qint64> latest = co_await std::move(ask);
        std::optional<RemoteVault> downloaded;
        if (!self) {
            co_return;
        }
        requireCurrent(generation);
        if (latest && *latest > session.vaultVersion) {
            QCoro::Task<std::optional<RemoteVault>> download =
                services->api.downloadLatestVault(session);
            downloaded = co_await std::move(download);
            if (!self) {
                co_return;
            }
            requireCurrent(generation);
        }

        bool upload = uploadLocal;
        if (downloaded && downloaded->version > session.vaultVersion) {
            const SyncAccount next = account.copyWith(session.copyWith(downloaded->version));
            std::optional<Vault> opened;
            try {
                QCoro::Task<Vault> open =
                    services->backend.unlockEncryptedVaultWithCurrentKey(downloaded->bundle);
                opened = co_await std::move(open);
            } catch (const SodiumDecryptionException&) {
                // Another vault: this device's key does not open it.
            }
            if (!self || !shown()) {
                co_return;
            }
            requireCurrent(generation);
            if (!opened) {
                // The cloud holds another vault: it replaces this one, which is kept beside it,
                // and the vault locks. Every change is stored in the kept copy first.
                SyncBackend& backend = services->backend;
                const EncryptedVaultBundle bundle = downloaded->bundle;
                QCoro::Task<std::optional<QString>> replace = _workspace->saver()->replaceStored(
                    [&backend, bundle]() {
                        return backend.replaceEncryptedVaultKeepingCurrent(bundle);
                    },
                    text(syncmessages::cloudReplacedLocal));
                co_await std::move(replace);
                // The open vault has ended (and this state may be gone with it); what the
                // account says of the cloud is stored still, unless a logout came first.
                if (!self || generation == _accountGeneration) {
                    QCoro::Task<> storeAccount = backend.writeAccount(next);
                    co_await std::move(storeAccount);
                    QCoro::Task<> remember = backend.rememberSyncedVault(bundle);
                    co_await std::move(remember);
                }
                if (self) {
                    _autoSyncing = false;
                }
                co_return;
            }
            QCoro::Task<bool> unsent = hasUnsentChanges();
            const bool hadUnsent = co_await std::move(unsent);
            if (!self || !shown()) {
                co_return;
            }
            requireCurrent(generation);
            // Applied in place: merged with whatever this device has not sent yet, and the
            // vault stays open.
            QCoro::Task<VaultSaver::Applied> apply =
                applyCloudVersion(std::move(*opened), downloaded->bundle);
            const VaultSaver::Applied applied = co_await std::move(apply);
            _verifiedVersion = downloaded->version;
            QCoro::Task<> storeAccount = writeAccountIf(generation, next);
            co_await std::move(storeAccount);
            account = next;
            if (!self) {
                co_return;
            }
            upload = upload || hadUnsent || applied.localChanges;
            if (!upload) {
                // The stored vault is the cloud's: nothing of this device is left to send.
                QCoro::Task<EncryptedVaultBundle> readStored =
                    services->backend.requireLocalVault();
                EncryptedVaultBundle storedBundle = co_await std::move(readStored);
                QCoro::Task<> remember =
                    services->backend.rememberSyncedVault(std::move(storedBundle));
                co_await std::move(remember);
                if (!self) {
                    co_return;
                }
            }
            showSnack(text(syncmessages::updatedFromOtherDevice));
        } else if (uploadUnsent && !upload) {
            // What this device stored but never sent: a new master password from the recovery
            // flow, edits whose upload the app did not live to make.
            QCoro::Task<bool> unsent = hasUnsentChanges();
            upload = co_await std::move(unsent);
            if (!self || !shown()) {
                co_return;
            }
            requireCurrent(generation);
        }

        if (upload && shown()) {
            QCoro::Task<bool> flush = _workspace->saver()->flush();
            const bool flushed = co_await std::move(flush);
            if (!self || !shown()) {
                co_return;
            }
            if (!flushed) {
                throw NotStored{};
            }
            QCoro::Task<SyncAccount> send =
                uploadStep(services->api, account, account.session.vaultVersion, generation);
            co_await std::move(send);
            if (self && !silent) {
                showSnack(text(syncmessages::autoSynced));
            }
        }
        if (!silent && self) {
            QCoro::Task<> devices = _refreshDevicesFromSync();
            co_await std::move(devices);
        }
    } catch (const AccountOvertaken&) {
        // Logged out, reconnected or revoked meanwhile: this pass's results are dropped.
    } catch (const OtherVaultInCloud&) {
        failure = CaughtFailure{.otherVault = true};
    } catch (const SyncApiException& e) {
        failure = CaughtFailure{.api = true, .error = e.error(), .statusCode = e.statusCode()};
    } catch (const SecureStorageException&) {
        failure = CaughtFailure{.keyring = true};
    } catch (...) {
        failure = CaughtFailure{};
    }
    if (!self) {
        co_return;
    }
    if (failure && generation == _accountGeneration) {
        const FailureOutcome outcome =
            outcomeOf(*failure, silent ? FailureStyle::silent : FailureStyle::automatic);
        QCoro::Task<> report = reportFailure(outcome.dropAccount, outcome.message);
        co_await std::move(report);
        if (!self) {
            co_return;
        }
    }
    _autoSyncing = false;
}

// --- Devices and the sync password -------------------------------------------------------------

QCoro::Task<> SyncState::_refreshDevicesFromSync() {
    QPointer<SyncState> self(this);
    if (_services == nullptr) {
        co_return;
    }
    const SyncServices* services = _services;
    try {
        // Read from the store instead of being passed in, so the request uses the session that a
        // connect or a renewal has just written.
        QCoro::Task<std::optional<SyncAccount>> read = services->backend.readAccount();
        const std::optional<SyncAccount> account = co_await std::move(read);
        if (!account || !self) {
            co_return;
        }
        QCoro::Task<QList<TrustedDevice>> list = services->api.listDevices(account->session);
        QList<TrustedDevice> devices = co_await std::move(list);
        if (self && shown()) {
            setTrustedDevices(std::move(devices));
        }
    } catch (...) {
        // The list stays as it was; a refresh never reports.
    }
}

void SyncState::revokeOtherDevices() {
    detach(_revokeOtherDevices());
}

QCoro::Task<> SyncState::_revokeOtherDevices() {
    QPointer<SyncState> self(this);
    std::optional<SyncAccount> account;
    if (_services != nullptr) {
        QCoro::Task<std::optional<SyncAccount>> read = readAccountOrNone(_services->backend);
        account = co_await std::move(read);
    }
    if (!self || !shown()) {
        co_return;
    }
    if (!account) {
        showSnack(text(syncmessages::signInFirst));
        co_return;
    }
    QCoro::Task<std::optional<QString>> ask = _services->dialogs.askSyncPasswordConfirmation();
    const std::optional<QString> password = co_await std::move(ask);
    if (!self || !shown() || !password || password->isEmpty()) {
        co_return;
    }
    const QString typed = *password;
    QCoro::Task<> run = _runSyncAction([this, typed]() -> QCoro::Task<> {
        QPointer<SyncState> self(this);
        // Read afresh: the session may have been refreshed while the dialog was open.
        QCoro::Task<std::optional<SyncAccount>> reread = readAccountOrNone(_services->backend);
        const std::optional<SyncAccount> current = co_await std::move(reread);
        if (!self || !shown()) {
            co_return;
        }
        if (!current) {
            showSnack(text(syncmessages::signInFirst));
            co_return;
        }
        // Passes of the account as it was end here; the device list changes under them.
        newAccountGeneration();
        QCoro::Task<qint64> revoke = _services->api.revokeOtherDevices(typed, current->session);
        const qint64 count = co_await std::move(revoke);
        if (!self) {
            co_return;
        }
        QCoro::Task<> devices = _refreshDevicesFromSync();
        co_await std::move(devices);
        if (self) {
            showSnack(text(syncmessages::devicesRevoked) + QString::number(count) +
                      QLatin1Char('.'));
        }
    });
    co_await std::move(run);
}

QCoro::Task<> SyncState::_changeSyncPassword() {
    QPointer<SyncState> self(this);
    if (_services == nullptr) {
        co_return;
    }
    QCoro::Task<std::optional<SyncAccount>> read = readAccountOrNone(_services->backend);
    const std::optional<SyncAccount> account = co_await std::move(read);
    if (!self || !shown()) {
        co_return;
    }
    if (!account) {
        showSnack(text(syncmessages::changeNeedsAccount));
        co_return;
    }
    QCoro::Task<std::optional<QString>> ask = _services->dialogs.askNewSyncPassword();
    const std::optional<QString> password = co_await std::move(ask);
    if (!self || !shown() || !password) {
        co_return;
    }
    const QString chosen = *password;
    QCoro::Task<> run = _runSyncAction([this, chosen]() -> QCoro::Task<> {
        QPointer<SyncState> self(this);
        // Read afresh: the session may have been refreshed while the dialog was open.
        QCoro::Task<std::optional<SyncAccount>> reread = readAccountOrNone(_services->backend);
        const std::optional<SyncAccount> current = co_await std::move(reread);
        if (!self || !shown()) {
            co_return;
        }
        if (!current) {
            showSnack(text(syncmessages::changeNeedsAccount));
            co_return;
        }
        QCoro::Task<> change = _services->api.changeSyncPassword(chosen, current->session);
        co_await std::move(change);
        if (self) {
            showSnack(text(syncmessages::passwordChanged));
        }
    });
    co_await std::move(run);
}

// --- The chat identity -------------------------------------------------------------------------

QCoro::Task<ChatIdentity> SyncState::_ensureChatIdentity(bool publish) {
    QPointer<SyncState> self(this);
    if (_services == nullptr || !shown()) {
        throw std::runtime_error("the vault is closed");
    }
    std::optional<ChatIdentity> identity = _chatIdentityFromEntries(_workspace->vault().entries);
    if (!identity) {
        QCoro::Task<ChatIdentity> create = _services->chatBackend.createChatIdentity();
        identity = co_await std::move(create);
        if (!self || !shown()) {
            throw std::runtime_error("the vault is closed");
        }
        if (std::optional<ChatIdentity> made =
                _chatIdentityFromEntries(_workspace->vault().entries)) {
            // Another flow made one meanwhile (the workspace's start and a connect, say): the
            // vault keeps that one, whose key may already be published.
            identity = std::move(made);
        } else {
            // A blank identity entry is replaced under the same id.
            _workspace->_saveEntry(chatIdentityEntry(*identity, Timestamp::nowLocal()));
        }
    }
    // The public key is what the service hands to contacts (also at a connect), so it must be
    // the private key's own: an entry whose public half was replaced would have contacts seal to
    // someone else's key. Such an identity is neither published nor used.
    std::optional<QString> derived;
    try {
        QCoro::Task<QString> derive = _services->chatBackend.chatPublicKeyOf(identity->privateKey);
        derived = co_await std::move(derive);
    } catch (const FormatException&) {
        // A private key that is no key matches no public one.
    }
    if (!self || !shown()) {
        throw std::runtime_error("the vault is closed");
    }
    if (derived != identity->publicKey) {
        showSnack(text(syncmessages::chatIdentityMismatch));
        throw std::runtime_error("the chat identity's keys do not match");
    }
    if (publish) {
        QCoro::Task<> publishing = _publishChatIdentity(*identity);
        co_await std::move(publishing);
    }
    co_return *identity;
}

QCoro::Task<> SyncState::_publishChatIdentity(ChatIdentity identity) {
    if (_services == nullptr) {
        co_return;
    }
    // After the first wait only this pointer and the identity parameter are used, not the object,
    // so no check for its survival is needed.
    const SyncServices* services = _services;
    try {
        QCoro::Task<std::optional<SyncAccount>> read = services->backend.readAccount();
        const std::optional<SyncAccount> account = co_await std::move(read);
        if (!account) {
            co_return;
        }
        QCoro::Task<> update =
            services->api.updateChatPublicKey(identity.publicKey, account->session);
        co_await std::move(update);
    } catch (...) {
        // Published again the next time the vault opens.
    }
}

}  // namespace nimbral
