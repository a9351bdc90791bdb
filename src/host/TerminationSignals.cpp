// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/TerminationSignals.h"

#include <QSocketNotifier>
#include <QWindow>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#endif

namespace nimbral::host {

#ifdef Q_OS_UNIX
namespace {

// [0] is written by the handler, [1] read on the UI thread.
int signalPipe[2] = {-1, -1};
constexpr std::array<int, 3> closingSignals = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // Nothing else is async-signal-safe enough; a full pipe already holds a pending close.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

}  // namespace
#endif

TerminationSignals::TerminationSignals(QWindow& window, QObject* parent)
    : QObject(parent), _window(window) {
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        return;
    }
    _notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
        }
        closeWindow();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : closingSignals) {
        ::sigaction(signal, &action, nullptr);
    }
#endif
}

TerminationSignals::~TerminationSignals() {
#ifdef Q_OS_UNIX
    if (!_notifier) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : closingSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    _notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
#endif
}

void TerminationSignals::closeWindow() {
    // The same path as the window's close button; a close the guard refuses is taken up again by
    // the guard once the save has ended.
    _window.close();
}

}  // namespace nimbral::host
