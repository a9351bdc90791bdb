// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
class QWindow;

namespace nimbral::host {

// SIGTERM, SIGINT and SIGHUP become an ordinary close of the window, so that the close first
// stores the open vault's pending changes (and asks when it cannot). The handler only writes a
// byte to a pipe; the window is closed on the UI thread when the pipe is read. Only on systems
// with POSIX signals; elsewhere it does nothing.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QWindow& window, QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void closeWindow();

    QWindow& _window;
    std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace nimbral::host
