// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/ManagerImportPane.h"

#include "app/attachments/FilePlatform.h"
#include "app/common/DetachedTask.h"
#include "app/settings/DataTransferMessages.h"
#include "core/files/AtomicFileWriter.h"
#include "core/import/BitwardenJsonImport.h"
#include "core/import/ImportException.h"
#include "core/import/KdbxReader.h"
#include "core/worker/OffThread.h"

#include <QPointer>

#include <utility>

namespace nimbral {

namespace msg = datatransfermessages;

namespace {

QString text(const char16_t* literal) {
    return QString::fromUtf16(literal);
}

// The roles in the order the mapping step offers them (its indexes).
constexpr import::ColumnRole roleOrder[] = {
    import::ColumnRole::ignore,   import::ColumnRole::title,  import::ColumnRole::username,
    import::ColumnRole::password, import::ColumnRole::url,    import::ColumnRole::totp,
    import::ColumnRole::notes,    import::ColumnRole::folder, import::ColumnRole::field,
};

int indexOfRole(import::ColumnRole role) {
    for (int i = 0; i < int(std::size(roleOrder)); ++i) {
        if (roleOrder[i] == role) {
            return i;
        }
    }
    return 0;
}

bool isKdbx(const QByteArray& bytes) {
    // The signatures 0x9AA2D903 and 0xB54BFB67, little-endian.
    static const QByteArray signature = QByteArray::fromHex("03d9a29a67fb4bb5");
    return bytes.startsWith(signature);
}

bool looksLikeJson(const QByteArray& bytes) {
    QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        view = view.sliced(3);
    }
    view = view.trimmed();
    return view.startsWith('{');
}

QString dialectText(import::CsvDialect dialect) {
    switch (dialect) {
        case import::CsvDialect::keepass:
            return text(msg::csvKeepass);
        case import::CsvDialect::bitwarden:
            return text(msg::csvBitwarden);
        case import::CsvDialect::browser:
            return text(msg::csvBrowser);
        case import::CsvDialect::nimbral:
            return text(msg::csvNimbral);
        case import::CsvDialect::unknown:
            break;
    }
    return text(msg::csvGeneric);
}

// What the user reads when a file cannot be imported at all; the readers' codes and English
// messages are never shown.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const import::ImportException& e) {
        const QString code = e.code();
        if (code == QLatin1String("EMPTY_FILE")) {
            return text(msg::emptyFile);
        }
        if (code == QLatin1String("NOT_UTF8")) {
            return text(msg::notUtf8);
        }
        if (code == QLatin1String("UNTERMINATED_QUOTE") || code == QLatin1String("NO_HEADER")) {
            return text(msg::badCsv);
        }
        if (code == QLatin1String("BAD_MAPPING")) {
            return text(msg::badMapping);
        }
        if (code == QLatin1String("NOT_BITWARDEN_JSON")) {
            return text(msg::notBitwarden);
        }
        if (code == QLatin1String("ENCRYPTED_EXPORT")) {
            return text(msg::encryptedExport);
        }
    } catch (const import::KdbxException& e) {
        switch (e.code()) {
            case import::KdbxException::Code::wrongKey:
                return text(msg::kdbxWrongKey);
            case import::KdbxException::Code::invalidKeyFile:
                return text(msg::keyFileUnreadable);
            case import::KdbxException::Code::notKdbx:
            case import::KdbxException::Code::unsupportedVersion:
            case import::KdbxException::Code::unsupported:
            case import::KdbxException::Code::kdfTooCostly:
                return text(msg::kdbxUnsupported);
            case import::KdbxException::Code::truncated:
            case import::KdbxException::Code::tampered:
            case import::KdbxException::Code::malformed:
                return text(msg::kdbxDamaged);
        }
    } catch (const FileAccessException&) {
        return text(msg::fileUnreadable);
    } catch (...) {
    }
    return text(msg::importFailed);
}

}  // namespace

ManagerImportPane::ManagerImportPane(GuardedRef<SettingsWorkspace> workspace, FilePlatform& files,
                                     QObject* parent)
    : QObject(parent), _workspace(std::move(workspace)), _files(files) {}

QStringList ManagerImportPane::roleNames() {
    return {text(msg::roleIgnore),   text(msg::roleTitle),  text(msg::roleUsername),
            text(msg::rolePassword), text(msg::roleUrl),    text(msg::roleTotp),
            text(msg::roleNotes),    text(msg::roleFolder), text(msg::roleField)};
}

QVariantList ManagerImportPane::columnRoles() const {
    QVariantList roles;
    for (const import::ColumnMapping& mapping : _mapping) {
        roles.append(indexOfRole(mapping.role));
    }
    return roles;
}

QString ManagerImportPane::summaryText() const {
    if (_step != Step::Summary && _step != Step::Storing) {
        return {};
    }
    const import::ImportSummary& summary = _pending.summary;
    QString result =
        text(msg::summaryEntries).arg(summary.entries).arg(summary.notes).arg(summary.attachments);
    if (!summary.skipped.isEmpty()) {
        result += QLatin1Char('\n') + text(msg::summarySkipped).arg(summary.skipped.size());
    }
    return result;
}

QStringList ManagerImportPane::skippedLines() const {
    QStringList lines;
    if (_step != Step::Summary && _step != Step::Storing) {
        return lines;
    }
    for (const import::SkippedItem& item : _pending.summary.skipped) {
        lines.append(
            text(msg::skippedLine)
                .arg(item.title.isEmpty() ? text(msg::untitled) : item.title, item.reason));
    }
    return lines;
}

QStringList ManagerImportPane::oversizedLines() const {
    QStringList lines;
    if (_step != Step::Summary && _step != Step::Storing) {
        return lines;
    }
    for (const import::OversizedAttachment& file : _pending.summary.oversizedAttachments) {
        lines.append(text(msg::oversizedLine)
                         .arg(file.itemTitle.isEmpty() ? text(msg::untitled) : file.itemTitle,
                              file.name,
                              QString::number(double(file.size) / (1024.0 * 1024.0), 'f', 1)));
    }
    return lines;
}

void ManagerImportPane::setStep(Step step) {
    _step = step;
    Q_EMIT changed();
}

void ManagerImportPane::fail(const QString& message, Step back) {
    _errorText = message;
    setStep(back);
}

void ManagerImportPane::reset() {
    ++_generation;
    _fileName.clear();
    _formatText.clear();
    _errorText.clear();
    _bytes.clear();
    _keyFileName.clear();
    _keyFile.reset();
    _columns.clear();
    _mapping.clear();
    _pending = {};
    setStep(Step::Idle);
}

void ManagerImportPane::chooseFile() {
    if (!busy()) {
        detach(_chooseFile());
    }
}

void ManagerImportPane::chooseKeyFile() {
    if (_step == Step::KdbxKey) {
        detach(_chooseKeyFile());
    }
}

void ManagerImportPane::clearKeyFile() {
    _keyFile.reset();
    _keyFileName.clear();
    Q_EMIT changed();
}

void ManagerImportPane::openKdbx(const QString& password) {
    if (_step != Step::KdbxKey) {
        return;
    }
    _errorText.clear();
    detach(_convert([bytes = _bytes, password, keyFile = _keyFile] {
        return import::readKdbx(bytes, password, keyFile);
    }));
}

void ManagerImportPane::setColumnRole(int column, int role) {
    if (_step != Step::Mapping || column < 0 || column >= _mapping.size() || role < 0 ||
        role >= int(std::size(roleOrder))) {
        return;
    }
    _mapping[column].role = roleOrder[role];
    Q_EMIT changed();
}

void ManagerImportPane::applyMapping() {
    if (_step != Step::Mapping) {
        return;
    }
    _errorText.clear();
    detach(
        _convert([bytes = _bytes, mapping = _mapping] { return import::readCsv(bytes, mapping); }));
}

void ManagerImportPane::confirm() {
    if (canConfirm()) {
        detach(_confirm());
    }
}

void ManagerImportPane::cancel() {
    if (_step != Step::Storing) {
        reset();
    }
}

template <typename T>
QCoro::Task<std::optional<T>> ManagerImportPane::_current(QCoro::Task<T> task,
                                                          std::function<void()> failed) {
    const QPointer<ManagerImportPane> self(this);
    const int generation = _generation;
    std::optional<T> value;
    try {
        value = co_await std::move(task);
    } catch (...) {
        if (self && generation == _generation) {
            failed();
        }
        co_return std::nullopt;
    }
    if (!self || generation != _generation) {
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<> ManagerImportPane::_chooseFile() {
    reset();
    QCoro::Task<std::optional<PickedFile>> pick = _files.pickFile();
    QCoro::Task<std::optional<std::optional<PickedFile>>> picking =
        _current(std::move(pick), [this] { fail(text(msg::fileUnreadable), Step::Idle); });
    const std::optional<std::optional<PickedFile>> picked = co_await std::move(picking);
    if (!picked || !*picked) {
        co_return;
    }
    _fileName = (*picked)->name;
    setStep(Step::Reading);
    QCoro::Task<FileContent> read = _files.readFile((*picked)->path, maxFileBytes);
    QCoro::Task<std::optional<FileContent>> reading =
        _current(std::move(read), [this] { fail(text(msg::fileUnreadable), Step::Idle); });
    std::optional<FileContent> content = co_await std::move(reading);
    if (!content) {
        co_return;
    }
    if (content->bytes.size() < content->size) {
        fail(text(msg::fileTooLarge), Step::Idle);
        co_return;
    }
    _bytes = std::move(content->bytes);
    if (isKdbx(_bytes)) {
        _formatText = text(msg::kdbx);
        setStep(Step::KdbxKey);
        co_return;
    }
    if (looksLikeJson(_bytes)) {
        _formatText = text(msg::bitwardenJson);
        QCoro::Task<> convert =
            _convert([bytes = _bytes] { return import::readBitwardenJson(bytes); });
        co_await std::move(convert);
        co_return;
    }
    QCoro::Task<import::CsvDetection> detect =
        runOffThread([bytes = _bytes] { return import::detectCsv(bytes); });
    QCoro::Task<std::optional<import::CsvDetection>> detecting =
        _current(std::move(detect), [this] {
            _formatText = text(msg::csvGeneric);
            fail(failureText(std::current_exception()), Step::Idle);
        });
    const std::optional<import::CsvDetection> detection = co_await std::move(detecting);
    if (!detection) {
        co_return;
    }
    _formatText = dialectText(detection->dialect);
    if (detection->dialect == import::CsvDialect::unknown) {
        _columns = detection->columns;
        _mapping = import::suggestedCsvMapping(_columns);
        setStep(Step::Mapping);
        co_return;
    }
    QCoro::Task<> convert = _convert([bytes = _bytes] { return import::readCsv(bytes); });
    co_await std::move(convert);
}

QCoro::Task<> ManagerImportPane::_chooseKeyFile() {
    QCoro::Task<std::optional<PickedFile>> pick = _files.pickFile();
    QCoro::Task<std::optional<std::optional<PickedFile>>> picking =
        _current(std::move(pick), [] {});
    const std::optional<std::optional<PickedFile>> picked = co_await std::move(picking);
    if (!picked || !*picked) {
        co_return;
    }
    QCoro::Task<FileContent> read = _files.readFile((*picked)->path, maxKeyFileBytes);
    QCoro::Task<std::optional<FileContent>> reading =
        _current(std::move(read), [this] { fail(text(msg::keyFileUnreadable), Step::KdbxKey); });
    std::optional<FileContent> content = co_await std::move(reading);
    if (!content) {
        co_return;
    }
    if (content->bytes.size() < content->size || content->bytes.isEmpty()) {
        fail(text(msg::keyFileUnreadable), Step::KdbxKey);
        co_return;
    }
    _keyFile = std::move(content->bytes);
    _keyFileName = (*picked)->name;
    _errorText.clear();
    Q_EMIT changed();
}

QCoro::Task<> ManagerImportPane::_convert(std::function<import::ImportResult()> read) {
    const Step back = _step == Step::Reading ? Step::Idle : _step;
    if (!_workspace || _workspace->isEnded()) {
        co_return;
    }
    import::EntryConversionOptions options;
    options.time = Timestamp::nowLocal();
    options.existing = _workspace->vaultEntries();
    setStep(Step::Reading);
    QCoro::Task<import::ImportedEntries> convert =
        runOffThread([read = std::move(read), options = std::move(options)] {
            return import::toVaultEntries(read(), options);
        });
    QCoro::Task<std::optional<import::ImportedEntries>> converting = _current(
        std::move(convert), [this, back] { fail(failureText(std::current_exception()), back); });
    std::optional<import::ImportedEntries> entries = co_await std::move(converting);
    if (!entries) {
        co_return;
    }
    _pending = std::move(*entries);
    _bytes.clear();
    _errorText = _pending.entries.isEmpty() ? text(msg::nothingToImport) : QString();
    setStep(Step::Summary);
}

QCoro::Task<> ManagerImportPane::_confirm() {
    const QPointer<ManagerImportPane> self(this);
    if (!_workspace || _workspace->isEnded()) {
        co_return;
    }
    setStep(Step::Storing);
    QCoro::Task<bool> store = _workspace->importEntries(_pending.entries);
    const bool stored = co_await std::move(store);
    if (!self) {
        co_return;
    }
    if (stored) {
        reset();
    } else {
        // The entries are in the open vault and its writer retries; the user is told.
        reset();
        _errorText = text(msg::importNotStored);
        Q_EMIT changed();
    }
}

}  // namespace nimbral
