// nimbral-vault: checks a backup or rescues a vault without the window.
//
//   nimbral-vault decrypt FILE [--recovery]   master password (or recovery key) on stdin line 1
//   nimbral-vault encrypt VAULT_JSON_FILE [--output FILE]   master password on line 1, recovery
//                                             key on line 2
//   nimbral-vault pull --server URL --email EMAIL OUTPUT_FILE   sync password on stdin line 1
//
// Output goes to standard output only on success; any failure prints one line to standard
// error and exits non-zero. Secrets are never printed.

#include "InputFile.h"
#include "SecretInput.h"
#include "core/crypto/ProcessHardening.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/files/AtomicFileWriter.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "core/json/JsonPullReader.h"
#include "core/json/LargeBuffers.h"
#include "core/models/LocalTimeZone.h"
#include "core/models/Vault.h"
#include "core/sync/HttpSyncApi.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "core/sync/SyncServerAddress.h"
#include "core/vault/EncryptedBackup.h"
#include "core/vault/VaultRepositoryException.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using namespace nimbral;

constexpr const char* kUsage =
    "usage: nimbral-vault decrypt FILE [--recovery]\n"
    "       nimbral-vault encrypt VAULT_JSON_FILE [--output FILE]\n"
    "       nimbral-vault pull --server URL --email EMAIL OUTPUT_FILE\n"
    "       nimbral-vault --version\n"
    "\n"
    "decrypt  reads the master password (with --recovery, the recovery key) from the first\n"
    "         line of standard input and prints the vault JSON of FILE, a vault file or an\n"
    "         encrypted backup.\n"
    "encrypt  reads the master password from line 1 and an optional recovery key from line 2\n"
    "         of standard input and prints a new vault file for the vault JSON; with --output\n"
    "         it replaces FILE atomically instead (the old file stays whole until the new one\n"
    "         is complete on disk).\n"
    "pull     reads the sync password from the first line of standard input, signs in to the\n"
    "         sync service at URL (https://, or http:// on this machine) as the device\n"
    "         \"nimbral-vault\" and writes the account's latest vault file to OUTPUT_FILE, which\n"
    "         must not exist yet; decrypt opens it.\n";

// The device name that pull signs in with, and the placeholders of the values that only the
// app has: a chat key and a package of the vault key.
constexpr const char* kPullDevice = "nimbral-vault";

// A failure the user can act on, already worded for them.
struct ToolError {
    std::string message;
};

std::unique_ptr<tools::InputFile> readFile(const char* path) {
    std::unique_ptr<tools::InputFile> file;
    try {
        file = std::make_unique<tools::InputFile>(QString::fromLocal8Bit(path));
    } catch (const FileAccessException& e) {
        throw ToolError{std::string("cannot read ") + path + ": " + e.what()};
    }
    if (file->bytes().isEmpty()) {
        throw ToolError{std::string(path) + " is empty"};
    }
    return file;
}

// A secret as the app would have it: UTF-8 text. Bytes that are not (a password typed in
// another encoding) would all decode to the same replacement character and open the vault of
// any other such password of that length.
QString secretText(const std::string& bytes, const char* what) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    if (utf8.hasError()) {
        throw ToolError{std::string("the ") + what +
                        " is not UTF-8 text (set the terminal to UTF-8 and type it again)"};
    }
    return text;
}

QString readSecret(const char* prompt, const char* what) {
    const std::optional<std::string> line = tools::readSecretLine(prompt);
    if (!line) {
        throw ToolError{std::string("no ") + what + " on standard input"};
    }
    return secretText(*line, what);
}

std::unique_ptr<SodiumVaultCrypto> makeCrypto() {
    try {
        return std::make_unique<SodiumVaultCrypto>(SodiumLibrary::load(), ProductionCryptoConfig{});
    } catch (const SodiumLoadException&) {
        throw ToolError{"libsodium could not be loaded (install libsodium23)"};
    }
}

void writeStdout(QByteArrayView bytes) {
    std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void endOutput() {
#ifndef _WIN32
    if (isatty(STDOUT_FILENO)) {
        std::fputc('\n', stdout);
    }
#endif
    std::fflush(stdout);
}

// Prints a record as compact JSON, a chunk at a time: the text is never whole in memory.
template <typename Record>
void printJson(const Record& record) {
    QByteArray chunk;
    CompactJsonWriter writer(chunk, writeStdout);
    record.writeJson(writer);
    writer.finish();
    endOutput();
}

// Long texts of a mapped file are read in copies: see largebuffers::CopyBytes.
largebuffers::CopyBytes copier(const tools::InputFile& file) {
    return [&file](const char* from, std::size_t size, char* out) {
        return file.copy(from, size, out);
    };
}

// A vault file or an encrypted backup, read so that the vault's ciphertext stays where it is in
// the file: the bundle, and the ciphertext's Base64 text in the file or in a copy of our own.
struct OpenedFile {
    std::unique_ptr<tools::InputFile> file;
    EncryptedVaultBundle bundle;
    std::optional<QByteArrayView> ciphertext;  // nullopt when the package holds no text there
    QByteArray ciphertextCopy;                 // a short text, or one from a backup
};

OpenedFile readBundleOrBackup(const char* path) {
    OpenedFile opened;
    opened.file = readFile(path);
    const QByteArrayView text = opened.file->bytes();
    try {
        JsonPullReader reader(text);
        reader.deferStrings("ciphertext", 4096);
        reader.scanCopies(copier(*opened.file));
        Json parsed = reader.readValue();
        reader.endDocument();
        if (EncryptedBackup::looksLikeBackup(parsed)) {
            opened.bundle = EncryptedBackup::read(text);
        } else {
            opened.bundle = EncryptedVaultBundle::fromJson(std::move(parsed));
        }
        // Argon2id comes next: the file's pages need not stay while it runs.
        opened.file->release(text);
        const Json* package = opened.bundle.vault.get();
        if (package == nullptr || !package->is_object()) {
            return opened;
        }
        const auto ciphertext = package->find("ciphertext");
        if (ciphertext == package->end() || !ciphertext->is_string()) {
            return opened;
        }
        const std::string& value = ciphertext->get_ref<const std::string&>();
        if (const std::optional<QByteArrayView> inFile = reader.deferred(value)) {
            opened.ciphertext = *inFile;
        } else {
            opened.ciphertextCopy = QByteArray(value.data(), qsizetype(value.size()));
            opened.ciphertext = QByteArrayView(opened.ciphertextCopy);
        }
        return opened;
    } catch (const FormatException& e) {
        throw ToolError{std::string(path) + " is not a vault file or an encrypted backup (" +
                        e.what() + ")"};
    }
}

int decrypt(const char* path, bool recovery) {
    const OpenedFile opened = readBundleOrBackup(path);
    // The recovery key is trimmed as the app trims it.
    const QString secret = recovery ? readSecret("Recovery key: ", "recovery key").trimmed()
                                    : readSecret("Master password: ", "master password");
    auto crypto = makeCrypto();
    // The text is decoded from copies of the file rather than through its mapping; where it is
    // read through the mapping after all, those pages are let go as the decoder leaves them.
    const auto consumed = [&opened](QByteArrayView piece) { opened.file->release(piece); };
    const largebuffers::CopyBytes copy = copier(*opened.file);
    QByteArray plain;
    const ScopedWipe wipePlain(crypto->sodium(), plain);
    try {
        plain = recovery ? crypto->openVaultTextWithRecoveryKey(opened.bundle, secret,
                                                                opened.ciphertext, consumed, copy)
                         : crypto->openVaultTextWithMasterPassword(
                               opened.bundle, secret, opened.ciphertext, consumed, copy);
    } catch (const SodiumDecryptionException&) {
        throw ToolError{recovery ? "wrong recovery key, or the file is damaged"
                                 : "wrong master password, or the file is damaged"};
    }
    // Read whole before anything is printed: output appears only on success.
    const Vault vault = Vault::fromJsonTextSharing(plain);
    printJson(vault);
    return 0;
}

int encrypt(const char* path, const char* output) {
    const std::unique_ptr<tools::InputFile> input = readFile(path);
    // What is encrypted is the vault's own compact JSON, as the app writes it. The records refer
    // to the file's text for their files' Base64, so no copy of those is made on the way.
    QByteArray vaultText;
    Timestamp updatedAt;
    try {
        const Vault vault = Vault::fromJsonTextSharing(input->bytes());
        vaultText = vault.toJsonText();
        updatedAt = vault.updatedAt;
    } catch (const FormatException& e) {
        throw ToolError{std::string(path) + " is not vault JSON (" + e.what() + ")"};
    }
    // The vault lives in its text from here: the file's pages can go before Argon2id runs.
    input->release(input->bytes());
    const QString masterPassword = readSecret("Master password: ", "master password");
    if (masterPassword.isEmpty()) {
        throw ToolError{"the master password is empty"};
    }
    const std::optional<std::string> recoveryLine = tools::readSecretLine("Recovery key: ");
    std::optional<QString> recoveryKey;
    if (recoveryLine) {
        const QString key = secretText(*recoveryLine, "recovery key").trimmed();
        if (!key.isEmpty()) {
            recoveryKey = key;
        }
    }
    auto crypto = makeCrypto();
    // The text is encrypted where it is and the bundle written a chunk at a time.
    const auto writeBundle = [&](const CompactJsonWriter::Sink& sink) {
        QByteArray chunk;
        CompactJsonWriter writer(chunk, sink);
        crypto->writeNewVault(masterPassword, recoveryKey, std::move(vaultText), updatedAt, writer);
        writer.finish();
    };
    if (output == nullptr) {
        writeBundle(writeStdout);
        endOutput();
        return 0;
    }
    try {
        AtomicFileWriter::write(
            QString::fromLocal8Bit(output),
            [&](const AtomicFileWriter::Writer& writer) { writeBundle(writer); });
    } catch (const FileAccessException& e) {
        throw ToolError{std::string("cannot write ") + output + ": " + e.what()};
    }
    return 0;
}

struct PullOptions {
    QString server;
    QString email;
    QString output;
};

// "--server URL --email EMAIL OUTPUT_FILE", the options in either order.
std::optional<PullOptions> parsePullArguments(int argc, char** argv) {
    PullOptions options;
    bool haveServer = false;
    bool haveEmail = false;
    bool haveOutput = false;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--server" || argument == "--email") && i + 1 < argc) {
            bool& seen = argument == "--server" ? haveServer : haveEmail;
            if (seen) {
                return std::nullopt;
            }
            seen = true;
            (argument == "--server" ? options.server : options.email) =
                QString::fromLocal8Bit(argv[++i]);
        } else if (!argument.starts_with("--") && !haveOutput) {
            haveOutput = true;
            options.output = QString::fromLocal8Bit(argv[i]);
        } else {
            return std::nullopt;
        }
    }
    if (!haveServer || !haveEmail || !haveOutput) {
        return std::nullopt;
    }
    return options;
}

// Signs in and downloads; the answer is the latest bundle's JSON text. Failures are thrown as
// ToolError, worded for the user.
QCoro::Task<QByteArray> downloadLatestBundle(SyncApi& api, QString email, QString password) {
    const QString device = QString::fromLatin1(kPullDevice);
    auto connecting = api.connect(email, password, device, device + QStringLiteral(":") + device,
                                  QStringLiteral("local-device-package:") + device);
    const SyncSession session = co_await std::move(connecting);
    if (session.vaultVersion == 0) {
        throw ToolError{"this sync account holds no vault yet"};
    }
    auto downloading = api.downloadLatestVault(session);
    const std::optional<RemoteVault> remote = co_await std::move(downloading);
    if (!remote) {
        throw ToolError{"this sync account holds no vault yet"};
    }
    co_return remote->bundle.toJsonText();
}

// The outcome of a coroutine, caught inside it: QCoro::waitFor does not return when the task it
// waits for throws.
struct PullOutcome {
    QByteArray bundle;
    std::exception_ptr failure;
};

QCoro::Task<PullOutcome> capture(QCoro::Task<QByteArray> task) {
    PullOutcome outcome;
    try {
        outcome.bundle = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

std::string describe(const SyncApiException& e) {
    if (e.error() == QLatin1String("INVALID_CREDENTIALS")) {
        return "wrong e-mail or sync password";
    }
    return "the sync service refused (" + e.error().toStdString() + ")";
}

int pull(int argc, char** argv) {
    const std::optional<PullOptions> options = parsePullArguments(argc, argv);
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    const std::optional<SyncServerAddress> address = SyncServerAddress::parse(options->server);
    if (!address) {
        throw ToolError{"Адрес сервера должен начинаться с https://."};
    }
    const std::string output = options->output.toStdString();
    if (QFileInfo::exists(options->output)) {
        throw ToolError{output + " already exists; it is not replaced"};
    }
    const QString password = readSecret("Sync password: ", "sync password");

    QCoreApplication app(argc, argv);
    QNetworkAccessManager network;
    const SyncEndpoint endpoint(address);
    HttpSyncApi api(network, endpoint);
    const PullOutcome outcome =
        QCoro::waitFor(capture(downloadLatestBundle(api, options->email.trimmed(), password)));
    try {
        if (outcome.failure) {
            std::rethrow_exception(outcome.failure);
        }
    } catch (const SyncApiException& e) {
        throw ToolError{describe(e)};
    } catch (const SyncConnectionException&) {
        throw ToolError{"the sync service at " + address->text().toStdString() +
                        " cannot be reached"};
    } catch (const FormatException&) {
        throw ToolError{"the sync service gave an answer that is not readable"};
    }
    if (QFileInfo::exists(options->output)) {
        throw ToolError{output + " already exists; it is not replaced"};
    }
    try {
        AtomicFileWriter::write(options->output, outcome.bundle);
    } catch (const FileAccessException& e) {
        throw ToolError{"cannot write " + output + ": " + e.what()};
    }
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
    hardenProcess();
    pinLocalTimeZoneRules();
    const std::string command = argc > 1 ? argv[1] : "";
    const bool decryptCommand =
        command == "decrypt" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "--recovery"));
    const bool encryptCommand =
        command == "encrypt" && (argc == 3 || (argc == 5 && std::string(argv[3]) == "--output"));
    const bool pullCommand = command == "pull";
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (command == "--version") {
        std::cout << "nimbral-vault " NIMBRAL_VERSION "\n";
        return 0;
    }
    if (!decryptCommand && !encryptCommand && !pullCommand) {
        std::cerr << kUsage;
        return 2;
    }

    try {
        if (pullCommand) {
            return pull(argc, argv);
        }
        return decryptCommand ? decrypt(argv[2], argc == 4)
                              : encrypt(argv[2], argc == 5 ? argv[4] : nullptr);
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
