#include "app/workspace/SnackQueue.h"

namespace nimbral {

SnackQueue::SnackQueue(std::chrono::milliseconds duration, QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(duration);
    connect(&_timer, &QTimer::timeout, this, &SnackQueue::dismiss);
}

void SnackQueue::show(const QString& text) {
    // A message repeated while it is still on screen or already waiting (a save retried every
    // 900 ms keeps failing) is not queued again: the queue would outgrow the screen time. One on
    // screen stays for a full duration from the repeat.
    if (!_queue.isEmpty() ? _queue.last() == text : (_showing && _current == text)) {
        if (_queue.isEmpty()) {
            _timer.start();
        }
        return;
    }
    _queue.enqueue(text);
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
    if (_queue.isEmpty()) {
        Q_EMIT currentChanged();
        return;
    }
    showNext();
}

void SnackQueue::showNext() {
    _current = _queue.dequeue();
    _showing = true;
    _timer.start();
    Q_EMIT currentChanged();
    Q_EMIT shown(_current);
}

}  // namespace nimbral
