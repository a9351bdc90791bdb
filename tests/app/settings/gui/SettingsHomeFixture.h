// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// VaultHomePage in a real window over a workspace with scripted cores and a scripted biometric
// platform; the settings dialog opens from the page's settings button.
#include "WorkspaceTestSupport.h"
#include "app/home/VaultHomeState.h"
#include "app/settings/ImportBackupPrompt.h"
#include "app/settings/SettingsServices.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "support/fakes/FakeBiometricAuth.h"
#include "support/fakes/FakeSettingsBackend.h"
#include "support/gui/WindowFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace nimbral::test {

class SettingsHomeFixture : public WindowFixture {
protected:
    // What the settings copy to the clipboard lands in `copied`.
    void showHome(const Vault& vault, QSize size, FilePlatform* files = nullptr) {
        _dialogs = std::make_unique<QmlWorkspaceDialogs>();
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(1);
        durations.clipboardClear = std::chrono::hours(1);
        _clipboard =
            std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);
        _settings = std::make_unique<SettingsServices>(SettingsServices{
            .backend = settingsBackend,
            .biometrics = biometrics,
            .importPrompt = prompt,
            .copyPlainText = [this](const QString& text) { copied = text; },
            .files = files,
        });
        _home = std::make_unique<VaultHomeState>(vault,
                                                 VaultWorkspaceServices{.backend = backend,
                                                                        .dialogs = *_dialogs,
                                                                        .clipboard = *_clipboard,
                                                                        .lock = [] {},
                                                                        .durations = durations},
                                                 _settings.get());
        showWindow(QStringLiteral("VaultHomePage"),
                   {{QStringLiteral("home"), QVariant::fromValue(_home.get())},
                    {QStringLiteral("dialogs"), QVariant::fromValue(_dialogs.get())},
                    {QStringLiteral("importPrompt"), QVariant::fromValue(&prompt)}},
                   size);
    }

    void TearDown() override {
        closeWindow();
        _home.reset();
        prompt.dismiss();
        biometrics.answer(false);
        QCoreApplication::processEvents();
        _clipboard.reset();
        _dialogs.reset();
    }

    void openSettings() {
        tap("settingsButton");
        ASSERT_TRUE(waitForPopup(window(), "settingsDialog", true));
        ASSERT_TRUE(waitUntil([&] { return !_home->settingsDialog()->biometric()->busy(); }));
        settle();
    }

    QString text(const QString& objectName) { return item(objectName).property("text").toString(); }
    QString focusedName() {
        QQuickItem* focused = window().activeFocusItem();
        return focused != nullptr ? focused->objectName() : QString();
    }
    VaultWorkspace& ws() { return *_home->workspace(); }
    VaultHomeState& home() { return *_home; }

    FakeWorkspaceBackend backend;
    FakeSettingsBackend settingsBackend;
    FakeBiometricAuth biometrics;
    ImportBackupPrompt prompt;
    QString copied;

private:
    std::unique_ptr<QmlWorkspaceDialogs> _dialogs;
    FakeClipboard _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<SettingsServices> _settings;
    std::unique_ptr<VaultHomeState> _home;
};

}  // namespace nimbral::test
