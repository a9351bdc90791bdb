// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>

namespace nimbral {

class AutoLockPreference;
class BiometricAuth;
class FilePlatform;
class ImportBackupPrompt;
class SettingsBackend;

// What a settings dialog works with besides the open vault. Everything outlives the dialog.
struct SettingsServices {
    SettingsBackend& backend;
    BiometricAuth& biometrics;
    ImportBackupPrompt& importPrompt;
    // Puts text on the system clipboard as plain text (the backup is encrypted already).
    std::function<void(const QString&)> copyPlainText;
    // The app's automatic lock; without it the dialog has no such section.
    AutoLockPreference* autoLock = nullptr;
    // The file dialogs and whole-file reads and writes of the import from another manager and of
    // the CSV export; without them those fail as a cancelled dialog would not.
    FilePlatform* files = nullptr;
};

}  // namespace nimbral
