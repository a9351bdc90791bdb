// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace nimbral {

// The workspace's snack messages: one at a time at the bottom of the workspace, each for the
// given duration, later ones queued in order; a message equal to the last one shown or waiting is
// not queued twice. A message may carry an action ("Отменить"), offered while it is on screen
// for its own duration; such messages are always queued. The timer goes with the queue.
class SnackQueue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace")
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
    // The current message's action, empty when it has none.
    Q_PROPERTY(QString actionText READ actionText NOTIFY currentChanged)

public:
    explicit SnackQueue(std::chrono::milliseconds duration, QObject* parent = nullptr);

    void show(const QString& text);
    // A message with an action: `act` runs when the user chooses it while the message shows.
    void show(const QString& text, const QString& actionText, std::function<void()> act,
              std::chrono::milliseconds duration);

    QString text() const { return _current.text; }
    QString actionText() const { return _current.actionText; }
    bool showing() const { return _showing; }
    qsizetype waiting() const { return _queue.size(); }

    // Ends the current message early (its close action); the next one follows.
    Q_INVOKABLE void dismiss();
    // The user chose the current message's action: it runs once and the message goes.
    Q_INVOKABLE void triggerAction();

Q_SIGNALS:
    void currentChanged();
    // Every message as it comes on screen, in order.
    void shown(const QString& text);

private:
    struct Message {
        QString text;
        QString actionText;
        std::function<void()> act;
        std::optional<std::chrono::milliseconds> duration;
    };

    void showNext();

    std::chrono::milliseconds _duration;
    QTimer _timer;
    QQueue<Message> _queue;
    Message _current;
    bool _showing = false;
};

}  // namespace nimbral
