// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsTestSupport.h"

#include <QCoreApplication>
#include <QPointer>

namespace nimbral::test {

void SettingsTest::open(const Vault& vault, std::chrono::milliseconds localSave) {
    backend.log = &log;
    settingsBackend.log = &log;
    AppDurations durations;
    durations.localSaveDebounce = localSave;
    durations.clipboardClear = std::chrono::hours(1);
    clipboard = std::make_unique<CopiedValueGuard>(clipboardService, durations.clipboardClear);
    services = std::make_unique<SettingsServices>(SettingsServices{
        .backend = settingsBackend,
        .biometrics = biometrics,
        .importPrompt = prompt,
        .copyPlainText = [this](const QString& text) { log.append("copy:" + text); },
    });
    AppDurations syncDurations = durations;
    syncDurations.autoUploadDelay = std::chrono::hours(1);
    syncDurations.firstSyncDelay = std::chrono::hours(1);
    syncServices = std::make_unique<SyncServices>(SyncServices{.api = syncApi,
                                                               .backend = syncCore,
                                                               .chatBackend = syncCore,
                                                               .dialogs = syncDialogs,
                                                               .endpoint = endpoint,
                                                               .durations = syncDurations});
    home =
        std::make_unique<VaultHomeState>(vault,
                                         VaultWorkspaceServices{
                                             .backend = backend,
                                             .dialogs = dialogs,
                                             .clipboard = *clipboard,
                                             .lock = [this] { log.append(QStringLiteral("lock")); },
                                             .durations = durations,
                                             .now = [this] { return clock(); },
                                         },
                                         services.get(), syncServices.get());
    QObject::connect(ws().snacks(), &SnackQueue::shown, home.get(),
                     [this](const QString& text) { log.append("snack:" + text); });
}

void SettingsTest::TearDown() {
    home.reset();
    // Whatever still waits ends now, so that no flow is left suspended.
    prompt.dismiss();
    biometrics.answer(false);
    settingsBackend.holdImport = false;
    while (settingsBackend.importsWaiting > 0) {
        settingsBackend.releaseImport();
        QCoreApplication::processEvents();
    }
    backend.hold = false;
    while (backend.waiting > 0) {
        backend.release();
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    clipboard.reset();
}

SettingsDialogState& SettingsTest::openDialog() {
    home->openSettingsDialog();
    SettingsDialogState* state = home->settingsDialog();
    if (state == nullptr) {
        throw std::runtime_error("no settings dialog");
    }
    return *state;
}

void SettingsTest::closeDialog() {
    const QPointer<SettingsDialogState> state = home->settingsDialog();
    home->closeSettingsDialog();
    EXPECT_EQ(home->settingsDialog(), nullptr);
    EXPECT_TRUE(eventually([&] { return state.isNull(); }));
}

void SettingsTest::send(const QString& text) {
    ws().composer()->setText(text);
    ws().addEntry();
}

QStringList SettingsTest::events(const QString& prefix) const {
    QStringList found;
    for (const QString& event : log) {
        if (event.startsWith(prefix)) {
            found.append(event);
        }
    }
    return found;
}

}  // namespace nimbral::test
