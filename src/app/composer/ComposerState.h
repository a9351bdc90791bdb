// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/composer/PasswordGeneratorState.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace nimbral {

// A composer's text and its editing rules: insert at the caret, the emoji panel, the send
// shortcut. The vault's messenger pane has one; a chat's composer has its own.
class ComposerState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the state that sends what it holds")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QStringList emojiSet READ emojiSet CONSTANT)
    // The password generator's panel of this composer; the message editor uses the vault
    // composer's one, so both keep the same options.
    Q_PROPERTY(nimbral::PasswordGeneratorState* passwordGenerator READ passwordGenerator CONSTANT)

public:
    explicit ComposerState(QObject* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    void clear() { setText(QString()); }
    static QStringList emojiSet();
    PasswordGeneratorState* passwordGenerator() { return &_passwordGenerator; }

    // Inserts at the selection (or appends when start or end is negative) and gives the caret
    // position after the inserted text.
    Q_INVOKABLE int insert(const QString& text, int selectionStart, int selectionEnd);
    Q_INVOKABLE static bool isSendShortcut(int key, int modifiers);
    Q_INVOKABLE static bool showsEmoji(qreal composerWidth);

    // Send or Ctrl+Enter: whoever owns the composer sends what it holds (sendRequested).
    Q_INVOKABLE void send() { Q_EMIT sendRequested(); }

Q_SIGNALS:
    void textChanged();
    void sendRequested();

private:
    QString _text;
    PasswordGeneratorState _passwordGenerator{this};
};

}  // namespace nimbral
