// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/controls/ConfirmationPrompt.h"

#include <utility>

namespace nimbral {

ConfirmationPrompt::ConfirmationPrompt(QString text, QString confirmText, QObject* parent)
    : QObject(parent), _text(std::move(text)), _confirmText(std::move(confirmText)) {}

QCoro::Task<bool> ConfirmationPrompt::ask() {
    if (!_request.open()) {
        co_return false;
    }
    Q_EMIT openChanged();
    Q_EMIT requested();
    const std::optional<bool> answer = co_await _request.closed();
    co_return answer.value_or(false);
}

void ConfirmationPrompt::confirm() {
    _request.answer(true);
}

void ConfirmationPrompt::dismiss() {
    _request.dismiss();
}

}  // namespace nimbral
