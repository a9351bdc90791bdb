// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

namespace nimbral {

class ClipboardService;

// Copies values to the clipboard as secrets and takes them off again: after the given delay, and
// when the application quits (or the guard goes), but each time only while the clipboard still
// holds the copied value, so that whatever the user copied since stays. Only a digest of the value
// is kept meanwhile. Lives for the whole run, so a value copied just before a lock is still
// cleared.
class CopiedValueGuard : public QObject {
    Q_OBJECT

public:
    CopiedValueGuard(ClipboardService& clipboard, std::chrono::milliseconds clearAfter,
                     QObject* parent = nullptr);
    ~CopiedValueGuard() override;

    void copy(const QString& text);
    // Clears the clipboard if it still holds the last copied value.
    void clearIfStillCopied();

    bool holdsCopiedValue() const { return !_digest.isEmpty(); }

private:
    static QByteArray digestOf(const QString& text);

    ClipboardService& _clipboard;
    QTimer _timer;
    QByteArray _digest;
};

}  // namespace nimbral
