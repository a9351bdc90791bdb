// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/CsvExportPane.h"

#include "app/attachments/FilePlatform.h"
#include "app/common/DetachedTask.h"
#include "app/settings/DataTransferMessages.h"
#include "core/import/CsvExport.h"
#include "core/worker/OffThread.h"

#include <QPointer>

#include <utility>

namespace nimbral {

namespace msg = datatransfermessages;

CsvExportPane::CsvExportPane(GuardedRef<SettingsWorkspace> workspace, FilePlatform& files,
                             QObject* parent)
    : QObject(parent),
      _workspace(std::move(workspace)),
      _files(files),
      _prompt(QString::fromUtf16(msg::exportQuestion), QString::fromUtf16(msg::exportConfirm)) {}

void CsvExportPane::setBusy(bool busy) {
    if (busy != _busy) {
        _busy = busy;
        Q_EMIT busyChanged();
    }
}

void CsvExportPane::exportCsv() {
    if (!_busy) {
        detach(_export());
    }
}

QCoro::Task<> CsvExportPane::_export() {
    const QPointer<CsvExportPane> self(this);
    if (_busy || !_workspace || _workspace->isEnded()) {
        co_return;
    }
    setBusy(true);
    QCoro::Task<bool> ask = _prompt.ask();
    const bool confirmed = co_await std::move(ask);
    if (!self) {
        co_return;
    }
    if (!confirmed || !_workspace || _workspace->isEnded()) {
        setBusy(false);
        co_return;
    }
    QCoro::Task<std::optional<QString>> choose = _files.chooseSaveLocation(
        QString::fromUtf16(msg::exportDialogTitle), QString::fromUtf16(msg::exportFileName));
    std::optional<QString> path;
    try {
        path = co_await std::move(choose);
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    if (!path || !_workspace || _workspace->isEnded()) {
        setBusy(false);
        co_return;
    }
    QCoro::Task<import::CsvExport> make =
        runOffThread([entries = _workspace->vaultEntries()] { return import::exportCsv(entries); });
    bool written = false;
    qsizetype count = 0;
    try {
        import::CsvExport csv = co_await std::move(make);
        count = csv.entries;
        QCoro::Task<> write = _files.writeFile(*path, std::move(csv.csv));
        co_await std::move(write);
        written = true;
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    setBusy(false);
    if (_workspace && !_workspace->isEnded()) {
        _workspace->showSnack(written ? QString::fromUtf16(msg::exported).arg(count)
                                      : QString::fromUtf16(msg::exportFailed));
    }
}

}  // namespace nimbral
