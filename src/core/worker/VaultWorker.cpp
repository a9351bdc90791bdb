// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/worker/VaultWorker.h"

#include <QObject>
#include <QThread>

namespace nimbral {

VaultWorker::VaultWorker() : _thread(new QThread), _context(new QObject) {
    _thread->setObjectName(QStringLiteral("nimbral-vault-worker"));
    _context->moveToThread(_thread);
    _thread->start();
}

VaultWorker::~VaultWorker() {
    // Posted events to one object are delivered in order, so the thread quits only after every
    // job submitted before this point has run.
    QMetaObject::invokeMethod(
        _context, [] { QThread::currentThread()->quit(); }, Qt::QueuedConnection);
    _thread->wait();
    delete _context;
    delete _thread;
}

bool VaultWorker::isWorkerThread() const {
    return QThread::currentThread() == _thread;
}

void VaultWorker::submit(std::function<void()> job) {
    QMetaObject::invokeMethod(_context, std::move(job), Qt::QueuedConnection);
}

}  // namespace nimbral
