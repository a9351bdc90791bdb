// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/QmlChatDialogs.h"

#include <algorithm>

namespace nimbral {

namespace {

// Characters as the user counts them: a pair of surrogates is one.
qsizetype characterCount(const QString& text) {
    return std::ranges::count_if(text, [](QChar c) { return !c.isLowSurrogate(); });
}

}  // namespace

QmlChatDialogs::QmlChatDialogs(QObject* parent) : QObject(parent) {}

QmlChatDialogs::~QmlChatDialogs() {
    // Waiting flows resume (without a result) while this object is still whole.
    dismissAll();
}

QCoro::Task<std::optional<ChatContactDraft>> QmlChatDialogs::askContact() {
    if (!_contact.open()) {
        co_return std::nullopt;
    }
    // The error of an earlier opening is gone.
    _contactError.clear();
    Q_EMIT contactChanged();
    Q_EMIT contactRequested();
    co_return co_await _contact.closed();
}

bool QmlChatDialogs::submitContact(const QString& name, const QString& email) {
    if (!_contact.isOpen()) {
        return false;
    }
    const QString trimmedEmail = email.trimmed();
    if (!trimmedEmail.contains(u'@') || characterCount(trimmedEmail) < minimumEmailLength) {
        _contactError = QString::fromUtf16(emailRequired);
        Q_EMIT contactChanged();
        return false;
    }
    const QString trimmedName = name.trimmed();
    _contactError.clear();
    _contact.answer(ChatContactDraft{.name = trimmedName.isEmpty() ? trimmedEmail : trimmedName,
                                     .email = trimmedEmail});
    return true;
}

void QmlChatDialogs::dismissContact() {
    _contact.dismiss();
}

void QmlChatDialogs::dismissAll() {
    _contact.dismiss();
}

}  // namespace nimbral
