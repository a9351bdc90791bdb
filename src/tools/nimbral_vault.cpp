// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// nimbral-vault: checks a backup or rescues a vault without the window.
//
//   nimbral-vault decrypt FILE [--recovery]   master password (or recovery key) on stdin line 1
//   nimbral-vault encrypt VAULT_JSON_FILE [--output FILE]   master password on line 1, recovery
//                                             key on line 2
//   nimbral-vault pull --server URL --email EMAIL OUTPUT_FILE   sync password on stdin line 1
//   nimbral-vault import FORMAT FILE --into VAULT_FILE   master password on line 1, a KDBX
//                                             database's password on line 2
//   nimbral-vault export --csv VAULT_FILE [--output FILE]   master password on line 1
//
// Options come in any order, before or after the file; `COMMAND --help` describes a command.
// Output goes to standard output only on success; any failure prints one line to standard
// error and exits 1, a command line that is not understood exits 2. Secrets are never printed.

#include "InputFile.h"
#include "SecretInput.h"
#include "core/crypto/AttachmentDataCodec.h"
#include "core/crypto/MasterPasswordRules.h"
#include "core/crypto/ProcessHardening.h"
#include "core/crypto/SodiumLibrary.h"
#include "core/crypto/SodiumVaultCrypto.h"
#include "core/crypto/VaultCryptoExceptions.h"
#include "core/files/AtomicFileWriter.h"
#include "core/import/BitwardenJsonImport.h"
#include "core/import/CsvExport.h"
#include "core/import/CsvImport.h"
#include "core/import/ImportException.h"
#include "core/import/ImportedEntries.h"
#include "core/import/KdbxReader.h"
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
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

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

// main prints this on standard output, with exit code 0, when the first argument is --help, -h or
// help. The text is written by hand, so a command added to parseCommand needs its own lines here.
constexpr const char* kUsage =
    "usage: nimbral-vault decrypt FILE [--recovery]\n"
    "       nimbral-vault encrypt VAULT_JSON_FILE [--output FILE]\n"
    "       nimbral-vault pull --server URL --email EMAIL OUTPUT_FILE\n"
    "       nimbral-vault import FORMAT FILE --into VAULT_FILE [--key-file FILE] [--columns LIST]\n"
    "       nimbral-vault export --csv VAULT_FILE [--output FILE]\n"
    "       nimbral-vault --version\n"
    "\n"
    "Opens, makes and downloads Nimbral vault files without the window. Secrets are read from\n"
    "standard input, a line each, without echo on a terminal. Options may come before or after\n"
    "the file; \"nimbral-vault COMMAND --help\" describes a command.\n"
    "\n"
    "decrypt  prints the vault JSON of a vault file or an encrypted backup\n"
    "encrypt  makes a vault file for a vault JSON\n"
    "pull     downloads the latest vault file of a sync account\n"
    "import   adds the items of another password manager's export to a vault file\n"
    "export   prints a vault's entries as CSV (not encrypted)\n";

// parseCommand hands this text to main in a HelpRequest, so "decrypt --help" works without a FILE
// and without asking for a password.
constexpr const char* kDecryptHelp =
    "usage: nimbral-vault decrypt FILE [--recovery]\n"
    "\n"
    "Reads the master password from the first line of standard input and prints the vault JSON\n"
    "of FILE, a vault file or an encrypted backup. Nothing is printed unless it opens.\n"
    "\n"
    "  --recovery  read the recovery key instead of the master password\n"
    "  -h, --help  show this text\n";

// A function rather than a constant because the two minimum lengths are put in at run time. They
// come from the same constants that encrypt checks against, so the help and the check change
// together.
std::string encryptHelp() {
    return "usage: nimbral-vault encrypt VAULT_JSON_FILE [--output FILE]\n"
           "\n"
           "Reads the master password (at least " +
           std::to_string(kMinimumMasterPasswordLength) +
           " characters) from line 1 of standard input\n"
           "and an optional recovery key (at least " +
           std::to_string(kMinimumRecoveryKeyLength) +
           " characters) from line 2, and prints a new vault\n"
           "file for the vault JSON.\n"
           "\n"
           "  --output FILE  replace FILE atomically instead: the old file stays whole until the "
           "new\n"
           "                 one is complete on disk\n"
           "  -h, --help     show this text\n";
}

// The device name and the rule that OUTPUT_FILE must be new are spelled out by hand: they have to
// follow kPullDevice and the existence checks in pull.
constexpr const char* kPullHelp =
    "usage: nimbral-vault pull --server URL --email EMAIL OUTPUT_FILE\n"
    "\n"
    "Reads the sync password from the first line of standard input, signs in to the sync\n"
    "service at URL as the device \"nimbral-vault\", writes the account's latest vault file to\n"
    "OUTPUT_FILE, which must not exist yet, and signs the device out again. decrypt opens the\n"
    "file with the vault's master password.\n"
    "\n"
    "  --server URL   the sync service: https://, or http:// on this machine\n"
    "  --email EMAIL  the sync account's e-mail address\n"
    "  -h, --help     show this text\n";

// The FORMAT names must match the comparisons in parseCommand, and the column words must match the
// table in columnMapping and its error text. A new format or role has to be entered in those
// places as well.
constexpr const char* kImportHelp =
    "usage: nimbral-vault import FORMAT FILE --into VAULT_FILE [--key-file FILE] [--columns LIST]\n"
    "\n"
    "Adds every item of FILE, another password manager's export, to the vault file VAULT_FILE as\n"
    "one entry each (secure notes to the notes), and prints what was added and what was not.\n"
    "Reads the vault's master password from line 1 of standard input and, for kdbx, the\n"
    "database's password from line 2 (an empty line for none). VAULT_FILE is replaced\n"
    "atomically: the old file stays whole until the new one is complete on disk. Items that are\n"
    "exact copies of an entry of the vault are not added again. Close the app first: it would\n"
    "save the vault it has open over the file.\n"
    "\n"
    "FORMAT is one of\n"
    "  csv             a CSV export of the KeePass family, Bitwarden, a web browser, or this\n"
    "                  tool's export; any other CSV with --columns\n"
    "  bitwarden-json  Bitwarden's unencrypted JSON export\n"
    "  kdbx            a KeePass 2 database (KDBX 4)\n"
    "\n"
    "  --into VAULT_FILE  the vault file to add the entries to\n"
    "  --key-file FILE    the kdbx database's key file\n"
    "  --columns LIST     what each column of a CSV holds, in order, separated by commas: title,\n"
    "                     username, password, url, totp, notes, folder, ignore, field (a field\n"
    "                     named by the column's header) or field:NAME\n"
    "  -h, --help         show this text\n";

// Backups are accepted here because exportCsv does not look at OpenedFile::backup; importInto
// does, and refuses them.
constexpr const char* kExportHelp =
    "usage: nimbral-vault export --csv VAULT_FILE [--output FILE]\n"
    "\n"
    "Reads the master password from the first line of standard input and prints the entries of\n"
    "VAULT_FILE, a vault file or an encrypted backup, as CSV: one row per entry with its title,\n"
    "username, password, site, one-time code key, the rest of its lines as notes, and its space.\n"
    "nimbral-vault import csv reads it back. The CSV is NOT encrypted: anyone who reads it reads\n"
    "every password. Attached files and chats are not exported.\n"
    "\n"
    "  --csv          the format (the only one)\n"
    "  --output FILE  write FILE (readable by its owner only) instead of standard output\n"
    "  -h, --help     show this text\n";

// The device name that pull signs in with, and the placeholders of the values that only the
// app has: a chat key and a package of the vault key.
constexpr const char* kPullDevice = "nimbral-vault";

// A failure the user can act on, already worded for them.
struct ToolError {
    // main prints this after "nimbral-vault: " and adds the line break, so it holds neither. The
    // struct does not derive from std::exception, which is why the handlers for library exceptions
    // on the way up let it pass.
    std::string message;
};

// Opens an input file for the commands and turns a failure into a ToolError; the result is not
// null. What bytes() gives is a view, so the caller has to keep the returned object for as long as
// it uses the view.
std::unique_ptr<tools::InputFile> readFile(const char* path) {
    std::unique_ptr<tools::InputFile> file;
    try {
        file = std::make_unique<tools::InputFile>(QString::fromLocal8Bit(path));
    } catch (const FileAccessException& e) {
        throw ToolError{std::string("cannot read ") + path + ": " + e.what()};
    }
    // An empty file is refused here, before a parser sees it, so the user reads the plain reason
    // instead of a syntax error.
    if (file->bytes().isEmpty()) {
        throw ToolError{std::string(path) + " is empty"};
    }
    return file;
}

// A secret as the app would have it: UTF-8 text. Bytes that are not (a password typed in
// another encoding) would all decode to the same replacement character and open the vault of
// any other such password of that length.
QString secretText(const std::string& bytes, const char* what) {
    // Stateless makes a sequence that is cut off at the end an error. Without it the decoder would
    // keep the partial character and wait for more input that does not come.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy: the bytes are converted when its result becomes a QString here. hasError()
    // below has a meaning only after that, so the two must stay in this order.
    QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // Example: "é" typed on a Latin-1 terminal arrives as the single byte 0xE9, which starts a
    // longer UTF-8 sequence that does not follow, so the secret is refused.
    if (utf8.hasError()) {
        throw ToolError{std::string("the ") + what +
                        " is not UTF-8 text (set the terminal to UTF-8 and type it again)"};
    }
    return text;
}

// Reads the next line of standard input, so the order of the calls in a command is the order of
// the lines the user has to supply. An empty line is accepted here and comes back as an empty
// text; the caller decides whether that will do. Nothing is trimmed.
QString readSecret(const char* prompt, const char* what) {
    const std::optional<std::string> line = tools::readSecretLine(prompt);
    if (!line) {
        throw ToolError{std::string("no ") + what + " on standard input"};
    }
    return secretText(*line, what);
}

// Turns a failure to load the library into an instruction for the user. The commands call it after
// their secrets are read, and what it returns has to outlive the ScopedWipe objects that are given
// its sodium().
std::unique_ptr<SodiumVaultCrypto> makeCrypto() {
    try {
        return std::make_unique<SodiumVaultCrypto>(SodiumLibrary::load(), ProductionCryptoConfig{});
    } catch (const SodiumLoadException&) {
        throw ToolError{"libsodium could not be loaded (install libsodium23)"};
    }
}

// Has the shape of a CompactJsonWriter sink, so the JSON commands can pass it directly. It writes
// the given length rather than a C string, as a view need not end in a zero byte.
void writeStdout(QByteArrayView bytes) {
    std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.size()), stdout);
}

void endOutput() {
#ifndef _WIN32
    // The line break is for a person at a terminal, whose prompt would otherwise follow the last
    // brace. Output sent to a file or a pipe gets exactly the bytes of the JSON.
    if (isatty(STDOUT_FILENO)) {
        std::fputc('\n', stdout);
    }
#endif
    std::fflush(stdout);
}

// Prints a record as compact JSON, a chunk at a time: the text is never whole in memory.
template <typename Record>
void printJson(const Record& record) {
    // The writer works in this buffer, so it is declared first and destroyed last. finish() has to
    // come before endOutput, or the line break and the flush would precede the end of the text.
    QByteArray chunk;
    CompactJsonWriter writer(chunk, writeStdout);
    record.writeJson(writer);
    writer.finish();
    endOutput();
}

// Long texts of a mapped file are read in copies: see largebuffers::CopyBytes.
largebuffers::CopyBytes copier(const tools::InputFile& file) {
    // The returned function holds a reference to the InputFile and must not outlive it. Moving an
    // OpenedFile does no harm, because its unique_ptr keeps the InputFile at the same address.
    return [&file](const char* from, std::size_t size, char* out) {
        return file.copy(from, size, out);
    };
}

// A vault file or an encrypted backup, read so that the vault's ciphertext stays where it is in
// the file: the bundle, and the ciphertext's Base64 text in the file or in a copy of our own.
struct OpenedFile {
    // Kept open for as long as the struct lives, because ciphertext can point into its bytes.
    std::unique_ptr<tools::InputFile> file;
    EncryptedVaultBundle bundle;
    // importInto refuses a file with this set; decrypt and exportCsv treat both kinds alike.
    bool backup = false;
    std::optional<QByteArrayView> ciphertext;  // nullopt when the package holds no text there
    QByteArray ciphertextCopy;                 // a short text, or one from a backup
};

// Parses the file as JSON once, decides by its content whether it is a backup or a vault file, and
// then finds where the ciphertext's text lies. No secret is needed yet, so the commands call this
// before they prompt, and a wrong file is reported without the user typing a password.
OpenedFile readBundleOrBackup(const char* path) {
    OpenedFile opened;
    opened.file = readFile(path);
    const QByteArrayView text = opened.file->bytes();
    try {
        JsonPullReader reader(text);
        // Asks the reader to leave long "ciphertext" strings in the file instead of copying them
        // into the JSON value. deferred() below gives the place of such a string. This and
        // scanCopies have to be set before readValue, which does the reading.
        reader.deferStrings("ciphertext", 4096);
        reader.scanCopies(copier(*opened.file));
        Json parsed = reader.readValue();
        // Has the reader check that the document ends here, before the parsed value is used.
        reader.endDocument();
        if (EncryptedBackup::looksLikeBackup(parsed)) {
            opened.backup = true;
            // A backup is read again from the text by its own reader, so its ciphertext is not one
            // of the strings that the JsonPullReader above left in the file. It takes the copying
            // branch below.
            opened.bundle = EncryptedBackup::read(text);
        } else {
            opened.bundle = EncryptedVaultBundle::fromJson(std::move(parsed));
        }
        // Argon2id comes next: the file's pages need not stay while it runs.
        opened.file->release(text);
        // A package that is missing, is not an object or has no ciphertext string is not reported
        // here. ciphertext stays nullopt and the bundle goes on to the crypto code as it is.
        const Json* package = opened.bundle.vault.get();
        if (package == nullptr || !package->is_object()) {
            return opened;
        }
        const auto ciphertext = package->find("ciphertext");
        if (ciphertext == package->end() || !ciphertext->is_string()) {
            return opened;
        }
        const std::string& value = ciphertext->get_ref<const std::string&>();
        // The lookup is made with the string object inside the bundle, so it needs the reference
        // taken above; a copy of the string would be another object.
        if (const std::optional<QByteArrayView> inFile = reader.deferred(value)) {
            opened.ciphertext = *inFile;
        } else {
            // The view below points into this array's heap data. Returning the struct by move
            // hands that data over without relocating it, so the view stays valid; a short
            // std::string could keep its characters inside the object and would not give that.
            opened.ciphertextCopy = QByteArray(value.data(), qsizetype(value.size()));
            opened.ciphertext = QByteArrayView(opened.ciphertextCopy);
        }
        return opened;
    } catch (const FormatException& e) {
        throw ToolError{std::string(path) + " is not a vault file or an encrypted backup (" +
                        e.what() + ")"};
    }
}

// Opens the file, asks for one secret, decrypts to JSON text, parses that text and prints the
// vault again as compact JSON. What appears is therefore the parsed vault written anew, not the
// decrypted bytes themselves.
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
    // Locals are destroyed in reverse order: vault, which can refer to the text in plain, goes
    // first, then this wipe, then plain and crypto. Declared before the try block, it covers the
    // paths that leave by an exception too.
    const ScopedWipe wipePlain(crypto->sodium(), plain);
    try {
        // Both calls take the same bundle, ciphertext view and callbacks and differ in the key
        // they unlock with. A failed decryption does not tell a wrong secret from changed bytes,
        // so the messages below name both causes.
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

// Parses the vault JSON first, then reads the master password and the optional recovery key, and
// writes a new bundle to standard output or to a file. A null output stands for standard output.
int encrypt(const char* path, const char* output) {
    const std::unique_ptr<tools::InputFile> input = readFile(path);
    // What is encrypted is the vault's own compact JSON, as the app writes it. The records refer
    // to the file's text for their files' Base64, so no copy of those is made on the way.
    QByteArray vaultText;
    Timestamp updatedAt;
    try {
        // vault lives in this block alone. When the block ends nothing refers to the file's text
        // any more, which is what permits the release below; vaultText is a text of its own.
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
    // Checked before the second line is read, so a password that is too short fails without a
    // prompt for the recovery key. size() counts UTF-16 units.
    if (masterPassword.size() < kMinimumMasterPasswordLength) {
        throw ToolError{"the master password is too short (at least " +
                        std::to_string(kMinimumMasterPasswordLength) + " characters)"};
    }
    // The recovery key is optional, so this calls readSecretLine directly: readSecret would turn
    // the end of input into an error. A missing line, an empty one and one of blanks alike leave
    // recoveryKey as nullopt.
    const std::optional<std::string> recoveryLine = tools::readSecretLine("Recovery key: ");
    std::optional<QString> recoveryKey;
    if (recoveryLine) {
        const QString key = secretText(*recoveryLine, "recovery key").trimmed();
        // The length is measured after trimming, so blanks around a short key do not help it reach
        // the minimum. An empty key is let through because it means that none is wanted.
        if (!key.isEmpty() && key.size() < kMinimumRecoveryKeyLength) {
            throw ToolError{"the recovery key is too short (at least " +
                            std::to_string(kMinimumRecoveryKeyLength) + " characters)"};
        }
        if (!key.isEmpty()) {
            recoveryKey = key;
        }
    }
    auto crypto = makeCrypto();
    // The text is encrypted where it is and the bundle written a chunk at a time.
    const auto writeBundle = [&](const CompactJsonWriter::Sink& sink) {
        QByteArray chunk;
        CompactJsonWriter writer(chunk, sink);
        // vaultText is moved out here, so writeBundle can run a single time. The two branches
        // below each use it once and exclude each other.
        crypto->writeNewVault(masterPassword, recoveryKey, std::move(vaultText), updatedAt, writer);
        writer.finish();
    };
    if (output == nullptr) {
        writeBundle(writeStdout);
        endOutput();
        return 0;
    }
    // The lambda passes the file writer's sink on to writeBundle, so the bundle goes to disk in
    // chunks, as it does to standard output.
    try {
        AtomicFileWriter::write(
            QString::fromLocal8Bit(output),
            [&](const AtomicFileWriter::Writer& writer) { writeBundle(writer); });
    } catch (const FileAccessException& e) {
        throw ToolError{std::string("cannot write ") + output + ": " + e.what()};
    }
    return 0;
}

// The vault JSON of an opened file, with the master password; wrong ones are worded for the user.
QByteArray openWithMasterPassword(const OpenedFile& opened, SodiumVaultCrypto& crypto,
                                  const QString& masterPassword) {
    // Captures opened by reference; the callback is used during the call below and not kept here.
    // It lets go of pages of the file that the decoder has finished with.
    const auto consumed = [&opened](QByteArrayView piece) { opened.file->release(piece); };
    try {
        // The caller owns the returned plain text and has to wipe it, as importInto and exportCsv
        // do with ScopedWipe. Exceptions other than a failed decryption pass through to main.
        return crypto.openVaultTextWithMasterPassword(
            opened.bundle, masterPassword, opened.ciphertext, consumed, copier(*opened.file));
    } catch (const SodiumDecryptionException&) {
        throw ToolError{"wrong master password, or the file is damaged"};
    }
}

// The import's failures, worded for the user; path is the other manager's file.
ToolError importError(const import::ImportException& e, const std::string& path) {
    // The codes are compared as text. One that is not listed ends in the general sentence at the
    // bottom with the exception's own words, so a new code gives a usable message before it has a
    // case here.
    const QString code = e.code();
    if (code == QLatin1String("EMPTY_FILE")) {
        return {path + " is empty"};
    }
    if (code == QLatin1String("NOT_UTF8")) {
        return {path + " is not UTF-8 text (export it again as UTF-8)"};
    }
    if (code == QLatin1String("UNTERMINATED_QUOTE")) {
        return {path + " is not CSV: a quoted field runs to the end of the file"};
    }
    if (code == QLatin1String("BAD_MAPPING")) {
        return {"--columns does not fit " + path + " (" + e.what() + ")"};
    }
    if (code == QLatin1String("NOT_BITWARDEN_JSON")) {
        return {path + " is not a Bitwarden JSON export"};
    }
    if (code == QLatin1String("ENCRYPTED_EXPORT")) {
        return {path +
                " is an encrypted Bitwarden export; export the vault again as unencrypted JSON"};
    }
    return {path + " cannot be imported (" + e.what() + ")"};
}

// --columns: one role per column, separated by commas.
QList<import::ColumnMapping> columnMapping(const QString& list) {
    using import::ColumnRole;
    // Keys are in lower case because the name is lowered before the lookup. A role added here also
    // belongs in the error text below and in kImportHelp.
    static const QHash<QString, ColumnRole> roles = {
        {QStringLiteral("title"), ColumnRole::title},
        {QStringLiteral("username"), ColumnRole::username},
        {QStringLiteral("password"), ColumnRole::password},
        {QStringLiteral("url"), ColumnRole::url},
        {QStringLiteral("totp"), ColumnRole::totp},
        {QStringLiteral("notes"), ColumnRole::notes},
        {QStringLiteral("folder"), ColumnRole::folder},
        {QStringLiteral("ignore"), ColumnRole::ignore},
        {QStringLiteral("field"), ColumnRole::field},
    };
    QList<import::ColumnMapping> mapping;
    // Empty parts are kept, so the position in the list stays the position of the column:
    // "title,,url" gives three names, and the empty one is refused. A column to be skipped is
    // written as "ignore".
    const QStringList names = list.split(u',');
    for (const QString& raw : names) {
        const QString name = raw.trimmed();
        // Tested before the table and before lowering, so the field's name keeps its case.
        // Example: "title, Username,field:PIN" gives title, username and a field named "PIN". The
        // prefix itself must be in lower case: "Field:PIN" becomes "field:pin" in the lookup and
        // is not found.
        if (name.startsWith(QLatin1String("field:"))) {
            // "field:" has six characters, so mid(6) is what follows the colon.
            mapping.append({ColumnRole::field, name.mid(6).trimmed()});
            continue;
        }
        const auto role = roles.constFind(name.toLower());
        if (role == roles.cend()) {
            throw ToolError{"--columns: '" + name.toStdString() +
                            "' is none of title, username, password, url, totp, notes, folder, "
                            "ignore, field, field:NAME"};
        }
        // A bare "field" ends up here with an empty name, which stands for naming it by the
        // column's header.
        mapping.append({*role, {}});
    }
    return mapping;
}

// Words the known codes for the user and falls back on the item's own reason for a code that is
// not in the table.
std::string skipReason(const import::SkippedItem& item) {
    static const QHash<QString, const char*> reasons = {
        {QStringLiteral("EMPTY"), "nothing in it would make an entry"},
        {QStringLiteral("DUPLICATE"), "an exact copy of an item before it"},
        {QStringLiteral("ALREADY_IN_VAULT"), "the vault holds this entry already"},
        {QStringLiteral("DELETED"), "in the trash"},
        {QStringLiteral("UNSUPPORTED_TYPE"), "a kind of item this import does not know"},
    };
    const auto reason = reasons.constFind(item.code);
    return reason != reasons.cend() ? std::string(*reason) : item.reason.toStdString();
}

std::string mebibytes(qint64 bytes) {
    // One decimal, with a point whatever the locale is. Example: 1572864 bytes divided by 1048576
    // is 1.5, printed as "1.5 MiB".
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1).toStdString() + " MiB";
}

// Prints the counts, then the items that were not added and the files that were too large, both
// lists only when they have something in them. Example: "added 3 entries (1 to the notes, 2 files)
// to my.vault". It is called after the vault is written, so "added" is said of a finished file.
void printSummary(const import::ImportSummary& summary, const std::string& into) {
    std::cout << "added " << summary.entries << (summary.entries == 1 ? " entry" : " entries")
              << " (" << summary.notes << " to the notes, " << summary.attachments
              << (summary.attachments == 1 ? " file" : " files") << ") to " << into << '\n';
    if (!summary.skipped.isEmpty()) {
        std::cout << "not added: " << summary.skipped.size() << '\n';
        for (const import::SkippedItem& item : summary.skipped) {
            std::cout << "  " << item.title.toStdString() << ": " << skipReason(item) << '\n';
        }
    }
    if (!summary.oversizedAttachments.isEmpty()) {
        std::cout << "files left behind, larger than "
                  << mebibytes(import::EntryConversionOptions{}.maxAttachmentBytes) << ": "
                  << summary.oversizedAttachments.size() << '\n';
        for (const import::OversizedAttachment& file : summary.oversizedAttachments) {
            std::cout << "  " << file.itemTitle.toStdString() << ": " << file.name.toStdString()
                      << " (" << mebibytes(file.size) << ")\n";
        }
    }
}

struct ImportOptions {
    // One of csv, bitwarden-json and kdbx: parseCommand refuses anything else, so the readers
    // compare it without a final error case.
    QString format;
    QString file;
    QString into;
    // Set for kdbx alone, and columns for csv alone; parseCommand refuses the other combinations.
    std::optional<QString> keyFile;
    std::optional<QString> columns;
};

// The items of the other manager's file, for the formats that need no password of their own.
import::ImportResult readExport(const ImportOptions& options, QByteArrayView bytes){
    const std::string path = options.file.toStdString();
try {
    // The ToolErrors thrown inside this try block are not ImportExceptions, so they leave
    // readExport with their own wording.
    if (options.format == QLatin1String("bitwarden-json")) {
        return import::readBitwardenJson(bytes);
    }
    // A mapping given by the user skips the detection altogether, so it also works for a CSV whose
    // header would be recognised.
    if (options.columns) {
        return import::readCsv(bytes, columnMapping(*options.columns));
    }
    // Detection is run first so that an unknown header can be reported with its column names,
    // which the user needs to write a --columns list.
    const import::CsvDetection detection = import::detectCsv(bytes);
    if (detection.dialect == import::CsvDialect::unknown) {
        throw ToolError{path + ": the CSV header (" +
                        detection.columns.join(QStringLiteral(", ")).toStdString() +
                        ") is of no known manager; say what each column holds with --columns"};
    }
    return import::readCsv(bytes);
} catch (const import::ImportException& e) {
    throw importError(e, path);
}
}  // namespace

std::string describe(const import::KdbxException& e, const std::string& path) {
    using Code = import::KdbxException::Code;
    // There is no default case, so a compiler that checks switches over enums can point out a code
    // that was added and not handled.
    switch (e.code()) {
        case Code::notKdbx:
            return path + " is not a KDBX database";
        case Code::unsupportedVersion:
            return path + " is a KDBX 3 database or older; save it again as KDBX 4";
        case Code::wrongKey:
            return "wrong database password or key file, or " + path + " is damaged";
        case Code::invalidKeyFile:
            return "the key file is not valid";
        case Code::truncated:
            return path + " is cut short";
        case Code::tampered:
            return path + " was changed after it was written (its checksums do not match)";
        // These codes have no fixed sentence. They leave the switch and are worded below from the
        // exception's own text, which carries the detail.
        case Code::kdfTooCostly:
        case Code::unsupported:
        case Code::malformed:
            break;
    }
    std::string message = e.what();
    const std::string prefix = "KdbxException: ";
    // rfind with position 0 matches at the start of the text and nowhere else. "KdbxException: bad
    // header" becomes "bad header", and a text without the prefix stays as it is.
    if (message.rfind(prefix, 0) == 0) {
        message.erase(0, prefix.size());
    }
    return path + " cannot be read (" + message + ")";
}

// The database's password (line 2) and key file, then its items: one key derivation.
import::ImportResult readKdbxExport(const ImportOptions& options,
                                    QByteArrayView bytes){std::optional<QByteArray> keyFile;
// The key file is read before the prompt, so a path that cannot be opened fails before the user
// types the password.
if (options.keyFile) {
    const QByteArray keyPath = options.keyFile->toLocal8Bit();
    // toByteArray makes a copy, which is needed because the InputFile is a temporary: it is closed
    // at the end of this statement, and a view into it would dangle.
    keyFile = QByteArray(readFile(keyPath.constData())->bytes().toByteArray());
}
const std::optional<std::string> line = tools::readSecretLine("Database password: ");
// A database can be locked by a key file alone, so a missing line is an error only without one. An
// empty line counts as a line and is passed on as an empty password.
if (!line && !keyFile) {
    throw ToolError{"no database password on standard input (line 2)"};
}
const QString password = line ? secretText(*line, "database password") : QString();
try {
    return import::readKdbx(bytes, password, keyFile);
} catch (const import::KdbxException& e) {
    throw ToolError{describe(e, options.file.toStdString())};
}
}

int importInto(const ImportOptions& options) {
    // The other manager's file is read first: one that cannot be imported costs no Argon2id.
    const QByteArray sourcePath = options.file.toLocal8Bit();
    const std::unique_ptr<tools::InputFile> source = readFile(sourcePath.constData());
    // Stays empty for kdbx until the master password has been read. The other formats fill it at
    // once, so their errors appear before the first prompt.
    std::optional<import::ImportResult> result;
    if (options.format != QLatin1String("kdbx")) {
        result = readExport(options, source->bytes());
    }
    const QByteArray into = options.into.toLocal8Bit();
    const OpenedFile opened = readBundleOrBackup(into.constData());
    // Refused before the prompt. The result is written over this path as a vault file, which would
    // replace the backup.
    if (opened.backup) {
        throw ToolError{into.toStdString() +
                        " is an encrypted backup; import into a vault file (restore the backup "
                        "in the app first)"};
    }
    const QString masterPassword = readSecret("Master password: ", "master password");
    if (!result) {
        result = readKdbxExport(options, source->bytes());
    }
    auto crypto = makeCrypto();
    QByteArray plain = openWithMasterPassword(opened, *crypto, masterPassword);
    // Covers the decrypted text up to the end of the function. vault is declared later and so is
    // gone before the wipe runs.
    const ScopedWipe wipePlain(crypto->sodium(), plain);
    const Vault vault = Vault::fromJsonTextSharing(plain);

    import::EntryConversionOptions conversion;
    // One moment is taken for the whole import: it goes into the conversion and, further down,
    // into the updated vault.
    conversion.time = Timestamp::nowLocal();
    // The entries the vault holds already, given to the conversion so that it can leave out items
    // that would repeat them.
    conversion.existing = vault.entries;
    const SodiumLibrary& sodium = crypto->sodium();
    // Keeps a reference to the library owned by crypto, so conversion must not be used after
    // crypto is gone; it is declared later and is destroyed first.
    conversion.encodeAttachment = [&sodium](QByteArray bytes) {
        return attachmentdata::encode(sodium, std::move(bytes));
    };
    const import::ImportedEntries imported = import::toVaultEntries(*result, conversion);
    // When there is nothing to add, the vault file is not touched, and the summary below still
    // tells what was left out and why.
    if (!imported.entries.isEmpty()) {
        // The vault's own entries come first, in their order, with the imported ones after them.
        const Vault updated =
            vault.copyWith(conversion.time, std::nullopt, vault.entries + imported.entries);
        try {
            AtomicFileWriter::write(options.into, [&](const AtomicFileWriter::Writer& sink) {
                QByteArray chunk;
                CompactJsonWriter writer(chunk, sink);
                // Called on the crypto object that opened the vault, with the bundle that was
                // read. No password is passed, so making a new SodiumVaultCrypto for this step
                // would not do.
                crypto->writeUpdatedVault(opened.bundle, updated, writer);
                writer.finish();
            });
        } catch (const FileAccessException& e) {
            throw ToolError{"cannot write " + into.toStdString() + ": " + e.what()};
        }
    }
    printSummary(imported.summary, into.toStdString());
    return 0;
}

// Opens a vault file or a backup, builds the CSV in memory, and writes it to the file or to
// standard output. Warnings and counts go to standard error, so redirected standard output holds
// nothing but the CSV.
int exportCsv(const char* path, const std::optional<QString>& output) {
    const OpenedFile opened = readBundleOrBackup(path);
    const QString masterPassword = readSecret("Master password: ", "master password");
    auto crypto = makeCrypto();
    QByteArray plain = openWithMasterPassword(opened, *crypto, masterPassword);
    const ScopedWipe wipePlain(crypto->sodium(), plain);
    const Vault vault = Vault::fromJsonTextSharing(plain);
    import::CsvExport exported = import::exportCsv(vault.entries);
    // The CSV holds the passwords in plain text, just as plain does, so it has its own wipe.
    // exported is not const because the wipe has to change its bytes.
    const ScopedWipe wipeCsv(crypto->sodium(), exported.csv);
    if (output) {
        try {
            AtomicFileWriter::write(*output, exported.csv);
        } catch (const FileAccessException& e) {
            throw ToolError{"cannot write " + output->toStdString() + ": " + e.what()};
        }
    } else {
        writeStdout(exported.csv);
        // Flushes without endOutput, so no extra line break is added to the CSV, even on a
        // terminal.
        std::fflush(stdout);
    }
    // Printed after the CSV has been delivered and on success too: text on standard error does not
    // mean failure here, the exit code does.
    std::cerr << "nimbral-vault: warning: the CSV is not encrypted: anyone who reads "
              << (output ? output->toStdString() : std::string("it"))
              << " reads every password in it\n";
    // The files and chats left out are reported so that the CSV is not taken for a complete copy
    // of the vault. Neither changes the exit code.
    if (exported.attachmentsLeftOut > 0) {
        std::cerr << "nimbral-vault: " << exported.attachmentsLeftOut << " attached file"
                  << (exported.attachmentsLeftOut == 1 ? "" : "s") << " of "
                  << exported.entriesWithAttachments
                  << (exported.entriesWithAttachments == 1 ? " entry" : " entries")
                  << " not exported (save them from the app)\n";
    }
    if (exported.chatEntriesLeftOut > 0) {
        std::cerr << "nimbral-vault: " << exported.chatEntriesLeftOut
                  << " chat entries not exported\n";
    }
    return 0;
}

struct PullOptions {
    QString server;
    QString email;
    QString output;
};

// Signs in, downloads and signs out; the answer is the latest bundle's JSON text. Failures are
// thrown as ToolError, worded for the user.
QCoro::Task<QByteArray> downloadLatestBundle(SyncApi& api, QString email, QString password) {
    // email and password are parameters by value, so they live in the coroutine's frame across
    // each co_await. api is a reference and has to outlive the task, which it does because pull
    // waits for the result.
    const QString device = QString::fromLatin1(kPullDevice);
    // With kPullDevice as it stands, the last two arguments are "nimbral-vault:nimbral-vault" and
    // "local-device-package:nimbral-vault". They are built from the name, so they follow a change
    // of it.
    auto connecting = api.connect(email, password, device, device + QStringLiteral(":") + device,
                                  QStringLiteral("local-device-package:") + device);
    const SyncSession session = co_await std::move(connecting);
    std::optional<RemoteVault> remote;
    // co_await is not permitted inside a catch handler, so a failed download is kept here, the
    // device is signed out in ordinary code, and the exception is thrown again afterwards.
    std::exception_ptr failure;
    try {
        // Version 0 means that the account has no vault: nothing is requested, remote stays empty,
        // and the message is thrown below, after the device is signed out.
        if (session.vaultVersion != 0) {
            auto downloading = api.downloadLatestVault(session);
            remote = co_await std::move(downloading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the download gave, the device leaves the account: every run signs in anew, and
    // the devices of earlier runs would pile up. A service from before the call (404) keeps the
    // session until it expires; that changes nothing about the download.
    try {
        auto ending = api.logout(session);
        co_await std::move(ending);
    } catch (...) {
    }
    // Comes before the test of remote, which is empty after a failed download as well. The other
    // way round, a network error would be reported as an account without a vault.
    if (failure) {
        std::rethrow_exception(failure);
    }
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

// Takes the task by value, so the task lives in this coroutine's frame until it has finished. The
// exception is carried in the outcome, and pull throws it again outside the event loop.
QCoro::Task<PullOutcome> capture(QCoro::Task<QByteArray> task) {
    PullOutcome outcome;
    try {
        outcome.bundle = co_await std::move(task);
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return outcome;
}

// Known codes get a sentence; others are shown as the service gave them, so the user has something
// to look up or pass on.
std::string describe(const SyncApiException& e) {
    if (e.error() == QLatin1String("INVALID_CREDENTIALS")) {
        return "wrong e-mail or sync password";
    }
    return "the sync service refused (" + e.error().toStdString() + ")";
}

// Checks the address and the output path, asks for the password, runs the network part to its end
// and then writes the file. What is written is the bundle as JSON, still encrypted; the vault's
// master password plays no part here.
int pull(const PullOptions& options, int argc, char** argv) {
    const std::optional<SyncServerAddress> address = SyncServerAddress::parse(options.server);
    if (!address) {
        throw ToolError{
            "the sync service's address must start with https:// (http:// only for "
            "this machine)"};
    }
    const std::string output = options.output.toStdString();
    // Tested before the prompt and the sign-in, so a run that could not store its result does not
    // contact the service.
    if (QFileInfo::exists(options.output)) {
        throw ToolError{output + " already exists; it is not replaced"};
    }
    const QString password = readSecret("Sync password: ", "sync password");

    // Only pull needs an event loop, for QNetworkAccessManager, so the application object is made
    // here and not in main. It is declared before the network objects so that it is destroyed
    // after them.
    QCoreApplication app(argc, argv);
    QNetworkAccessManager network;
    const SyncEndpoint endpoint(address);
    HttpSyncApi api(network, endpoint);
    const PullOutcome outcome =
        QCoro::waitFor(capture(downloadLatestBundle(api, options.email.trimmed(), password)));
    try {
        // Throws the kept exception again so that it can be sorted by type. A ToolError from the
        // download matches none of the handlers and reaches main with its own message.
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
    // Looked at again because time has passed since the first test, at the prompt and during the
    // download, and a file may have appeared. The write below would replace it.
    if (QFileInfo::exists(options.output)) {
        throw ToolError{output + " already exists; it is not replaced"};
    }
    try {
        AtomicFileWriter::write(options.output, outcome.bundle);
    } catch (const FileAccessException& e) {
        throw ToolError{"cannot write " + output + ": " + e.what()};
    }
    return 0;
}

// Words the failures that need more than the exception's text: a recovery key asked of a vault
// that has none, and formats this program does not handle. A wrong secret is mostly worded
// earlier, where the vault is opened.
std::string describe(const SodiumVaultCryptoException& e) {
    if (e.code() == "RECOVERY_NOT_ENABLED") {
        return "this vault has no recovery key";
    }
    // The code stays in the message, since it tells which of the three parts, the bundle, the key
    // derivation or the cipher, is not supported.
    if (e.code() == "UNSUPPORTED_BUNDLE" || e.code() == "UNSUPPORTED_KDF" ||
        e.code() == "UNSUPPORTED_CIPHER") {
        return "unsupported vault file (" + e.code().toStdString() + ")";
    }
    return e.what();
}

// --- The command line --------------------------------------------------------------------

// A command line that is not understood, worded for the user; the hint names the help to read.
struct UsageError {
    std::string message;
    std::string command;  // empty for the program's own options
};

struct Command {
    // Decides which of the other members have a meaning: pull uses the values in pull, import
    // those in import, and the rest use file with recovery or output. The switches in parseCommand
    // and run both need a case for a new kind.
    enum class Kind { decrypt, encrypt, pull, importing, exporting } kind;
    QString file;  // decrypt's, encrypt's and export's input, pull's output
    bool recovery = false;
    std::optional<QString> output;
    PullOptions pull;
    ImportOptions import;
};

// `--help` as a result of parsing: the text to print.
struct HelpRequest {
    std::string text;
};

// Gives an option's value and refuses a repeated option, so that neither value is dropped
// silently: "--output a --output b" is an error. An absent option gives a null text, which callers
// tell from an empty value with isSet.
QString single(const QCommandLineParser& parser, const QCommandLineOption& option,
               const std::string& command) {
    const QStringList values = parser.values(option);
    // The last of the option's names is used in the message, which for an option declared with one
    // name is that name.
    if (values.size() > 1) {
        throw UsageError{"--" + option.names().constLast().toStdString() + " is given twice",
                         command};
    }
    return values.isEmpty() ? QString() : values.constFirst();
}

// The one positional argument of a command: its file.
QString onlyFile(const QCommandLineParser& parser, const char* name, const std::string& command) {
    // The parser has already taken out the options and their values, so what is left are plain
    // arguments. Example: "decrypt a b" fails with "unexpected argument 'b'".
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        throw UsageError{std::string(name) + " is missing", command};
    }
    if (files.size() > 1) {
        throw UsageError{"unexpected argument '" + files.at(1).toStdString() + "'", command};
    }
    return files.constFirst();
}

// The command's options, in any order and before or after its file ("--" ends the options, for
// a file whose name starts with a dash).
Command parseCommand(const QStringList& arguments) {
    // value() gives an empty text when the index is out of range, where at() would not be allowed.
    const std::string name = arguments.value(1).toStdString();
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption recovery(QStringLiteral("recovery"));
    // The third argument, a name for the value, is what makes the option take one. recovery, csv
    // and help have none and are plain switches.
    const QCommandLineOption output(QStringLiteral("output"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption server(QStringLiteral("server"), QString(), QStringLiteral("URL"));
    const QCommandLineOption email(QStringLiteral("email"), QString(), QStringLiteral("EMAIL"));
    const QCommandLineOption into(QStringLiteral("into"), QString(), QStringLiteral("VAULT_FILE"));
    const QCommandLineOption keyFile(QStringLiteral("key-file"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption columns(QStringLiteral("columns"), QString(), QStringLiteral("LIST"));
    const QCommandLineOption csv(QStringLiteral("csv"));

    Command command{};
    QCommandLineParser parser;
    // Further options are added by command, so one that belongs to another command is unknown to
    // the parser: "decrypt --output x" is an error and is not ignored.
    parser.addOption(help);
    std::string helpText;
    if (name == "decrypt") {
        command.kind = Command::Kind::decrypt;
        parser.addOption(recovery);
        helpText = kDecryptHelp;
    } else if (name == "encrypt") {
        command.kind = Command::Kind::encrypt;
        parser.addOption(output);
        helpText = encryptHelp();
    } else if (name == "pull") {
        command.kind = Command::Kind::pull;
        parser.addOption(server);
        parser.addOption(email);
        helpText = kPullHelp;
    } else if (name == "import") {
        command.kind = Command::Kind::importing;
        parser.addOption(into);
        parser.addOption(keyFile);
        parser.addOption(columns);
        helpText = kImportHelp;
    } else if (name == "export") {
        command.kind = Command::Kind::exporting;
        parser.addOption(csv);
        parser.addOption(output);
        helpText = kExportHelp;
    } else {
        throw UsageError{"unknown command '" + name + "'", {}};
    }
    // The parser takes the program's name first; the command's name is not one of its arguments.
    QStringList rest = arguments.mid(2);
    // Example: "nimbral-vault decrypt my.vault --recovery" becomes "nimbral-vault my.vault
    // --recovery", which leaves my.vault as the one positional argument.
    rest.prepend(arguments.constFirst());
    // parse() reports a failure by its result, where process() would print and end the program
    // itself. That keeps the wording and the exit code in main.
    if (!parser.parse(rest)) {
        // Qt's texts end with a full stop; the hint follows on the same line.
        QString error = parser.errorText();
        // Example: "Unknown option 'x'." becomes "unknown option 'x'", and main prints
        // "nimbral-vault decrypt: unknown option 'x' (see 'nimbral-vault decrypt --help')".
        if (error.endsWith(QLatin1Char('.'))) {
            error.chop(1);
        }
        if (!error.isEmpty()) {
            error[0] = error[0].toLower();
        }
        throw UsageError{error.toStdString(), name};
    }
    // Comes before the checks for missing arguments, so "import --help" needs no FORMAT. It comes
    // after parsing, so a command line with an unknown option is an error even with --help in it.
    if (parser.isSet(help)) {
        throw HelpRequest{helpText};
    }
    switch (command.kind) {
        case Command::Kind::decrypt:
            command.file = onlyFile(parser, "FILE", name);
            command.recovery = parser.isSet(recovery);
            break;
        case Command::Kind::encrypt:
            command.file = onlyFile(parser, "VAULT_JSON_FILE", name);
            if (parser.isSet(output)) {
                command.output = single(parser, output, name);
            }
            break;
        case Command::Kind::pull:
            // single() runs before the tests for missing options, so a repeated option is reported
            // first. The tests use isSet because a null text could not be told from an option
            // given with an empty value.
            command.pull.server = single(parser, server, name);
            command.pull.email = single(parser, email, name);
            if (!parser.isSet(server)) {
                throw UsageError{"--server URL is missing", name};
            }
            if (!parser.isSet(email)) {
                throw UsageError{"--email EMAIL is missing", name};
            }
            command.pull.output = onlyFile(parser, "OUTPUT_FILE", name);
            break;
        case Command::Kind::importing: {
            // import takes two positional arguments, so onlyFile does not fit. FORMAT is checked
            // before FILE is missed: "import my.csv" then says that the format is unknown, which
            // is the actual mistake.
            const QStringList arguments = parser.positionalArguments();
            if (arguments.isEmpty()) {
                throw UsageError{"FORMAT is missing", name};
            }
            const QString format = arguments.constFirst();
            if (format != QLatin1String("csv") && format != QLatin1String("bitwarden-json") &&
                format != QLatin1String("kdbx")) {
                throw UsageError{
                    "unknown FORMAT '" + format.toStdString() + "' (csv, bitwarden-json or kdbx)",
                    name};
            }
            if (arguments.size() < 2) {
                throw UsageError{"FILE is missing", name};
            }
            if (arguments.size() > 2) {
                throw UsageError{"unexpected argument '" + arguments.at(2).toStdString() + "'",
                                 name};
            }
            command.import.format = format;
            command.import.file = arguments.at(1);
            command.import.into = single(parser, into, name);
            if (!parser.isSet(into)) {
                throw UsageError{"--into VAULT_FILE is missing", name};
            }
            // An option that the chosen format would not use is refused, so the user does not
            // believe that it had an effect.
            if (parser.isSet(keyFile)) {
                if (format != QLatin1String("kdbx")) {
                    throw UsageError{"--key-file is for kdbx only", name};
                }
                command.import.keyFile = single(parser, keyFile, name);
            }
            if (parser.isSet(columns)) {
                if (format != QLatin1String("csv")) {
                    throw UsageError{"--columns is for csv only", name};
                }
                command.import.columns = single(parser, columns, name);
            }
            // importInto works from command.import. This copy is for main, which names
            // command.file when a FormatException reaches it.
            command.file = command.import.into;
            break;
        }
        case Command::Kind::exporting:
            if (!parser.isSet(csv)) {
                throw UsageError{"--csv is missing (the only format)", name};
            }
            command.file = onlyFile(parser, "VAULT_FILE", name);
            if (parser.isSet(output)) {
                command.output = single(parser, output, name);
            }
            break;
    }
    return command;
}

int run(const Command& command, int argc, char** argv) {
    // Kept in a named variable because the commands get a pointer into it, which has to stay valid
    // until they return.
    const QByteArray file = command.file.toLocal8Bit();
    switch (command.kind) {
        case Command::Kind::decrypt:
            return decrypt(file.constData(), command.recovery);
        case Command::Kind::encrypt: {
            // An option cannot be passed on as a C string, so its absence becomes a null pointer.
            // output lives until encrypt returns, which keeps the other pointer valid.
            const QByteArray output = command.output.value_or(QString()).toLocal8Bit();
            return encrypt(file.constData(), command.output ? output.constData() : nullptr);
        }
        case Command::Kind::pull:
            return pull(command.pull, argc, argv);
        case Command::Kind::importing:
            return importInto(command.import);
        case Command::Kind::exporting:
            return exportCsv(file.constData(), command.output);
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Both calls come before the arguments are looked at and before a secret is read or a time is
    // taken, so what they set up holds for the whole run.
    hardenProcess();
    pinLocalTimeZoneRules();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    // A program can be started with argc 0. parseCommand takes the first element without a test,
    // so the list must not be empty.
    if (arguments.isEmpty()) {
        arguments.append(QStringLiteral("nimbral-vault"));
    }
    // Empty when no command was given; that passes the two comparisons below and is reported as
    // "no command given" further down.
    const QString first = arguments.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h") ||
        first == QLatin1String("help")) {
        std::cout << kUsage;
        return 0;
    }
    if (first == QLatin1String("--version")) {
        // NIMBRAL_VERSION has to be a string literal, because it is joined to its neighbours at
        // compile time.
        std::cout << "nimbral-vault " NIMBRAL_VERSION "\n";
        return 0;
    }

    // Declared outside the try block because the second one runs it and its handler for
    // FormatException reads command.file.
    Command command{};
    try {
        if (arguments.size() < 2) {
            throw UsageError{"no command given", {}};
        }
        // Options belong after the command. Without this test "--recovery decrypt" would be
        // reported as an unknown command.
        if (first.startsWith(QLatin1Char('-'))) {
            throw UsageError{"unknown option '" + first.toStdString() + "'", {}};
        }
        command = parseCommand(arguments);
    } catch (const HelpRequest& help) {
        std::cout << help.text;
        return 0;
    } catch (const UsageError& e) {
        // The hint names the help that fits: the command's own when the mistake was made within a
        // command, the program's otherwise.
        const std::string program =
            e.command.empty() ? std::string("nimbral-vault") : "nimbral-vault " + e.command;
        std::cerr << program << ": " << e.message << " (see '" << program << " --help')\n";
        return 2;
    }

    try {
        // Handlers are tried from top to bottom, so those with their own wording stand before
        // std::exception. Each one prints a line and falls out of the try statement to the exit
        // code 1 below, while a command that succeeds returns from here with its own code.
        return run(command, argc, argv);
    } catch (const ToolError& e) {
        std::cerr << "nimbral-vault: " << e.message << '\n';
    } catch (const VaultRepositoryException& e) {
        std::cerr << "nimbral-vault: unsupported or invalid backup (" << e.code().toStdString()
                  << ")\n";
    } catch (const SodiumVaultCryptoException& e) {
        std::cerr << "nimbral-vault: " << describe(e) << '\n';
    } catch (const FormatException& e) {
        std::cerr << "nimbral-vault: " << command.file.toStdString()
                  << " is not readable: " << e.what() << '\n';
    } catch (const std::exception& e) {
        std::cerr << "nimbral-vault: " << e.what() << '\n';
    }
    return 1;
}
