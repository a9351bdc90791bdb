// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/ImportBackupPrompt.h"

#include "app/settings/SettingsMessages.h"

#include <QQmlEngine>

namespace nimbral {

ImportBackupPrompt::ImportBackupPrompt(QObject* parent)
    : QObject(parent),
      _disconnectSync(QString::fromUtf16(settingsmessages::importDisconnectQuestion),
                      QString::fromUtf16(settingsmessages::importDisconnectConfirm)) {
    QQmlEngine::setObjectOwnership(&_disconnectSync, QQmlEngine::CppOwnership);
}

ImportBackupPrompt::~ImportBackupPrompt() {
    // A flow still waiting resumes without a text rather than hang.
    dismiss();
}

QCoro::Task<std::optional<QString>> ImportBackupPrompt::ask() {
    if (!_request.open()) {
        co_return std::nullopt;
    }
    Q_EMIT openChanged();
    Q_EMIT requested();
    co_return co_await _request.closed();
}

bool ImportBackupPrompt::submit(const QString& text) {
    QString trimmed = text.trimmed();
    if (!_request.isOpen() || trimmed.isEmpty()) {
        return false;
    }
    _request.answer(std::move(trimmed));
    return true;
}

void ImportBackupPrompt::dismiss() {
    _request.dismiss();
}

}  // namespace nimbral
