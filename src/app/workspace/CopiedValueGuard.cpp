// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/CopiedValueGuard.h"

#include "app/workspace/ClipboardService.h"

#include <QCoreApplication>
#include <QCryptographicHash>

namespace nimbral {

CopiedValueGuard::CopiedValueGuard(ClipboardService& clipboard,
                                   std::chrono::milliseconds clearAfter, QObject* parent)
    : QObject(parent), _clipboard(clipboard) {
    _timer.setSingleShot(true);
    _timer.setInterval(clearAfter);
    connect(&_timer, &QTimer::timeout, this, &CopiedValueGuard::clearIfStillCopied);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &CopiedValueGuard::clearIfStillCopied);
    }
}

CopiedValueGuard::~CopiedValueGuard() {
    clearIfStillCopied();
}

void CopiedValueGuard::copy(const QString& text) {
    _clipboard.setSecretText(text);
    _digest = digestOf(text);
    _timer.start();
}

void CopiedValueGuard::clearIfStillCopied() {
    _timer.stop();
    if (_digest.isEmpty()) {
        return;
    }
    if (digestOf(_clipboard.text()) == _digest) {
        _clipboard.clear();
    }
    _digest.clear();
}

QByteArray CopiedValueGuard::digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace nimbral
