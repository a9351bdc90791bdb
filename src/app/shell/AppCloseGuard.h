// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/controls/ConfirmationPrompt.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>

namespace nimbral {

class VaultWorkspaceHost;

// Closing the window never drops the open vault's last changes. While a change waits for its
// save, or a save runs, the window's first close is refused; the guard saves at once and, once
// everything is stored, asks the window to close again (closeApproved), which it then lets
// through. When that save fails the window stays and asks whether to close without saving:
// "Отмена" keeps the window, the vault and its retries; "Закрыть" closes.
//
// The UI thread never blocks on the save: the refusal and the second close frame the wait.
class AppCloseGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the app frame")
    Q_PROPERTY(nimbral::ConfirmationPrompt* closeWithoutSaving READ closeWithoutSaving CONSTANT)

public:
    explicit AppCloseGuard(VaultWorkspaceHost& host, QObject* parent = nullptr);

    ConfirmationPrompt* closeWithoutSaving() { return &_closeWithoutSaving; }

    // The window asks to close: true lets it close now; false refuses while the guard saves.
    Q_INVOKABLE bool approveClose();

    // The session or the program ends without a window close the guard could hold: the save of
    // the pending changes is submitted at once, and the vault worker finishes it before the
    // program exits.
    void saveBeforeExit();

    // Saves until nothing is pending, asks when a save fails, then approves the close. Never
    // throws.
    QCoro::Task<> _closeAfterSave();

Q_SIGNALS:
    // Everything is stored, or the user chose to close without it: the window closes again.
    void closeApproved();

private:
    bool hasUnsavedChanges() const;

    VaultWorkspaceHost& _host;
    ConfirmationPrompt _closeWithoutSaving;
    bool _closing = false;
    bool _approved = false;
};

}  // namespace nimbral
