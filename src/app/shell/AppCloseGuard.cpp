// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/shell/AppCloseGuard.h"

#include "app/common/DetachedTask.h"
#include "app/home/VaultWorkspaceHost.h"
#include "app/shell/ShellMessages.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QQmlEngine>

namespace nimbral {

AppCloseGuard::AppCloseGuard(VaultWorkspaceHost& host, QObject* parent)
    : QObject(parent),
      _host(host),
      _closeWithoutSaving(QString::fromUtf16(shellmessages::closeWithoutSavingQuestion),
                          QString::fromUtf16(shellmessages::closeWithoutSavingConfirm)) {
    QQmlEngine::setObjectOwnership(&_closeWithoutSaving, QQmlEngine::CppOwnership);
}

bool AppCloseGuard::hasUnsavedChanges() const {
    const VaultWorkspace* workspace = _host.workspace();
    return workspace != nullptr && !workspace->isEnded() && workspace->saver()->hasUnsavedChanges();
}

bool AppCloseGuard::approveClose() {
    if (_approved || (!_closing && !hasUnsavedChanges())) {
        return true;
    }
    if (!_closing) {
        _closing = true;
        detach(_closeAfterSave());
    }
    return false;
}

void AppCloseGuard::saveBeforeExit() {
    VaultWorkspace* workspace = _host.workspace();
    if (workspace != nullptr && !workspace->isEnded()) {
        // The save is submitted to the worker within this call, unless a write runs already;
        // nobody waits here for its end.
        detach(workspace->saver()->flush());
    }
}

QCoro::Task<> AppCloseGuard::_closeAfterSave() {
    QPointer<AppCloseGuard> self(this);
    while (self && hasUnsavedChanges()) {
        QPointer<VaultSaver> saver = _host.workspace()->saver();
        if (saver->state() == VaultSaver::State::held) {
            // The stored vault is being replaced (an import); its end decides what is left.
            auto changed = qCoro(saver.data(), &VaultSaver::stateChanged);
            co_await std::move(changed);
            continue;
        }
        QCoro::Task<bool> flush = saver->flush();
        const bool stored = co_await std::move(flush);
        if (!self) {
            co_return;
        }
        if (stored || !saver || saver->isEnded() || saver->state() != VaultSaver::State::failed) {
            // Stored, or changes made meanwhile wait for the next round.
            continue;
        }
        ConfirmationPrompt& prompt = _closeWithoutSaving;
        QCoro::Task<bool> ask = prompt.ask();
        const bool closeAnyway = co_await std::move(ask);
        if (!self) {
            co_return;
        }
        if (!closeAnyway) {
            // The window stays; the retries go on.
            _closing = false;
            co_return;
        }
        break;
    }
    if (!self) {
        co_return;
    }
    _closing = false;
    _approved = true;
    // Delivered from the event loop, never from inside the window's own closing handler, where
    // a nested close would be ignored.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT closeApproved(); }, Qt::QueuedConnection);
}

}  // namespace nimbral
