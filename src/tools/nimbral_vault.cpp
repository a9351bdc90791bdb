// nimbral-vault: checks a backup or rescues a vault without the window.
//
//   nimbral-vault decrypt FILE [--recovery]   master password (or recovery key) on stdin line 1
//   nimbral-vault encrypt VAULT_JSON_FILE     master password on line 1, recovery key on line 2
//
// Output goes to standard output only on success; any failure prints one line to standard
// error and exits non-zero. Secrets are never printed.

#include "SecretInput.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "core/models/Vault.h"
#include "core/vault/EncryptedBackup.h"
#include "core/vault/VaultRepositoryException.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace nimbral;

constexpr const char* kUsage =
    "usage: nimbral-vault decrypt FILE [--recovery]\n"
    "       nimbral-vault encrypt VAULT_JSON_FILE\n"
    "\n"
    "decrypt  reads the master password (with --recovery, the recovery key) from the first\n"
    "         line of standard input and prints the vault JSON of FILE, a vault file or an\n"
    "         encrypted backup.\n"
    "encrypt  reads the master password from line 1 and an optional recovery key from line 2\n"
    "         of standard input and prints a new vault file for the vault JSON.\n";

// A failure the user can act on, already worded for them.
struct ToolError {
    std::string message;
};

QByteArray readFile(const char* path) {
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw ToolError{std::string("cannot read ") + path + ": " +
                        file.errorString().toStdString()};
    }
    return file.readAll();
}

QString readSecret(const char* prompt, const char* what) {
    const std::optional<std::string> line = tools::readSecretLine(prompt);
    if (!line) {
        throw ToolError{std::string("no ") + what + " on standard input"};
    }
    return QString::fromStdString(*line);
}

std::unique_ptr<SodiumVaultCrypto> makeCrypto() {
    try {
        return std::make_unique<SodiumVaultCrypto>(SodiumLibrary::load(), ProductionCryptoConfig{});
    } catch (const SodiumLoadException&) {
        throw ToolError{"libsodium could not be loaded (install libsodium23)"};
    }
}

void writeOutput(const QByteArray& text) {
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
#ifndef _WIN32
    if (isatty(STDOUT_FILENO)) {
        std::fputc('\n', stdout);
    }
#endif
    std::fflush(stdout);
}

EncryptedVaultBundle readBundleOrBackup(const char* path) {
    const QByteArray text = readFile(path);
    try {
        const Json parsed = json::parse(text);
        if (EncryptedBackup::looksLikeBackup(parsed)) {
            return EncryptedBackup::read(text);
        }
        return EncryptedVaultBundle::fromJson(parsed);
    } catch (const FormatException& e) {
        throw ToolError{std::string(path) + " is not a vault file or an encrypted backup (" +
                        e.what() + ")"};
    }
}

int decrypt(const char* path, bool recovery) {
    const EncryptedVaultBundle bundle = readBundleOrBackup(path);
    const QString secret = recovery ? readSecret("Recovery key: ", "recovery key")
                                    : readSecret("Master password: ", "master password");
    auto crypto = makeCrypto();
    try {
        const Vault vault = recovery ? crypto->unlockWithRecoveryKey(bundle, secret)
                                     : crypto->unlockWithMasterPassword(bundle, secret);
        writeOutput(vault.toJsonText());
    } catch (const SodiumDecryptionException&) {
        throw ToolError{recovery ? "wrong recovery key, or the file is damaged"
                                 : "wrong master password, or the file is damaged"};
    }
    return 0;
}

int encrypt(const char* path) {
    const Vault vault = [&] {
        try {
            return Vault::fromJsonText(readFile(path));
        } catch (const FormatException& e) {
            throw ToolError{std::string(path) + " is not vault JSON (" + e.what() + ")"};
        }
    }();
    const QString masterPassword = readSecret("Master password: ", "master password");
    const std::optional<std::string> recoveryLine = tools::readSecretLine("Recovery key: ");
    std::optional<QString> recoveryKey;
    if (recoveryLine && !recoveryLine->empty()) {
        recoveryKey = QString::fromStdString(*recoveryLine);
    }
    auto crypto = makeCrypto();
    writeOutput(crypto->createVault(masterPassword, recoveryKey, vault).toJsonText());
    return 0;
}

std::string describe(const SodiumVaultCryptoException& e) {
    if (e.code() == "RECOVERY_NOT_ENABLED") {
        return "this vault has no recovery key";
    }
    if (e.code() == "UNSUPPORTED_BUNDLE" || e.code() == "UNSUPPORTED_KDF" ||
        e.code() == "UNSUPPORTED_CIPHER") {
        return "unsupported vault file (" + e.code().toStdString() + ")";
    }
    return e.what();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    const bool decryptCommand =
        command == "decrypt" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "--recovery"));
    const bool encryptCommand = command == "encrypt" && argc == 3;
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (!decryptCommand && !encryptCommand) {
        std::cerr << kUsage;
        return 2;
    }

    try {
        return decryptCommand ? decrypt(argv[2], argc == 4) : encrypt(argv[2]);
    } catch (const ToolError& e) {
        std::cerr << "nimbral-vault: " << e.message << '\n';
    } catch (const VaultRepositoryException& e) {
        std::cerr << "nimbral-vault: unsupported or invalid backup (" << e.code().toStdString()
                  << ")\n";
    } catch (const SodiumVaultCryptoException& e) {
        std::cerr << "nimbral-vault: " << describe(e) << '\n';
    } catch (const FormatException& e) {
        std::cerr << "nimbral-vault: " << argv[2] << " is not readable: " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "nimbral-vault: " << e.what() << '\n';
    }
    return 1;
}
