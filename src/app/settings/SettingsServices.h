#pragma once

#include <QString>

#include <functional>

namespace nimbral {

class BiometricAuth;
class ImportBackupPrompt;
class SettingsBackend;

// What a settings dialog works with besides the open vault. Everything outlives the dialog.
struct SettingsServices {
    SettingsBackend& backend;
    BiometricAuth& biometrics;
    ImportBackupPrompt& importPrompt;
    // Puts text on the system clipboard as plain text (the backup is encrypted already).
    std::function<void(const QString&)> copyPlainText;
};

}  // namespace nimbral
