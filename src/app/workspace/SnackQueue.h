#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTimer>

#include <chrono>

namespace nimbral {

// The workspace's snack messages: one at a time at the bottom of the workspace, each for the
// given duration, later ones queued in order; a message equal to the last one shown or waiting is
// not queued twice. The timer goes with the queue.
class SnackQueue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the workspace")
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)

public:
    explicit SnackQueue(std::chrono::milliseconds duration, QObject* parent = nullptr);

    void show(const QString& text);

    QString text() const { return _current; }
    bool showing() const { return _showing; }
    qsizetype waiting() const { return _queue.size(); }

    // Ends the current message early (its close action); the next one follows.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void currentChanged();
    // Every message as it comes on screen, in order.
    void shown(const QString& text);

private:
    void showNext();

    QTimer _timer;
    QQueue<QString> _queue;
    QString _current;
    bool _showing = false;
};

}  // namespace nimbral
