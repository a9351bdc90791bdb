// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/common/GuardedRef.h"
#include "app/controls/ConfirmationPrompt.h"
#include "app/settings/SettingsWorkspace.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include <QCoro/QCoroTask>

namespace nimbral {

class FilePlatform;

// The settings dialog's "Экспорт в CSV": a question that says the file is not encrypted, then a
// save location through the file platform; the CSV is made from the open vault's entries and
// written off the UI thread, and the snack says how many entries went out.
class CsvExportPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(nimbral::ConfirmationPrompt* prompt READ prompt CONSTANT)

public:
    CsvExportPane(GuardedRef<SettingsWorkspace> workspace, FilePlatform& files,
                  QObject* parent = nullptr);

    bool busy() const { return _busy; }
    ConfirmationPrompt* prompt() { return &_prompt; }

    Q_INVOKABLE void exportCsv();
    QCoro::Task<> _export();

Q_SIGNALS:
    void busyChanged();

private:
    void setBusy(bool busy);

    GuardedRef<SettingsWorkspace> _workspace;
    FilePlatform& _files;
    ConfirmationPrompt _prompt;
    bool _busy = false;
};

}  // namespace nimbral
