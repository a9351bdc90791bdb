// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/SnackQueue.h"

#include <utility>

namespace nimbral {

SnackQueue::SnackQueue(std::chrono::milliseconds duration, QObject* parent)
    : QObject(parent), _duration(duration) {
    _timer.setSingleShot(true);
    _timer.setInterval(duration);
    connect(&_timer, &QTimer::timeout, this, &SnackQueue::dismiss);
}

void SnackQueue::show(const QString& text) {
    // A message repeated while it is still on screen or already waiting (a save retried every
    // 900 ms keeps failing) is not queued again: the queue would outgrow the screen time. One on
    // screen stays for a full duration from the repeat.
    const Message& last = !_queue.isEmpty() ? _queue.last() : _current;
    if ((!_queue.isEmpty() || _showing) && last.text == text && !last.act) {
        if (_queue.isEmpty()) {
            _timer.start();
        }
        return;
    }
    _queue.enqueue(Message{.text = text});
    if (!_showing) {
        showNext();
    }
}

void SnackQueue::show(const QString& text, const QString& actionText, std::function<void()> act,
                      std::chrono::milliseconds duration) {
    _queue.enqueue(Message{
        .text = text, .actionText = actionText, .act = std::move(act), .duration = duration});
    if (!_showing) {
        showNext();
    }
}

void SnackQueue::dismiss() {
    if (!_showing) {
        return;
    }
    _timer.stop();
    _showing = false;
    _current = Message{};
    if (_queue.isEmpty()) {
        Q_EMIT currentChanged();
        return;
    }
    showNext();
}

void SnackQueue::triggerAction() {
    if (!_showing || !_current.act) {
        return;
    }
    // Taken first: the action may show a message of its own.
    const std::function<void()> act = std::exchange(_current.act, nullptr);
    dismiss();
    act();
}

void SnackQueue::showNext() {
    _current = _queue.dequeue();
    _showing = true;
    _timer.start(_current.duration.value_or(_duration));
    Q_EMIT currentChanged();
    Q_EMIT shown(_current.text);
}

}  // namespace nimbral
