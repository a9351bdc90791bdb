// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace nimbral {

// What the contact dialog gives: the contact's name (the e-mail when none was typed) and e-mail,
// both trimmed.
struct ChatContactDraft {
    QString name;
    QString email;

    bool operator==(const ChatContactDraft&) const = default;
};

// The dialogs the chat flows wait for. The QML layer implements them (QmlChatDialogs); tests
// answer them directly.
class ChatDialogs {
public:
    virtual ~ChatDialogs() = default;

    // The contact dialog; no value when it was closed without adding.
    virtual QCoro::Task<std::optional<ChatContactDraft>> askContact() = 0;

protected:
    ChatDialogs() = default;
    ChatDialogs(const ChatDialogs&) = default;
    ChatDialogs& operator=(const ChatDialogs&) = default;
};

}  // namespace nimbral
