// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/SelectionClearer.h"

#include <QClipboard>
#include <QGuiApplication>

namespace nimbral {

namespace {

QClipboard* selectionClipboard() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->supportsSelection() ? clipboard : nullptr;
}

}  // namespace

SelectionClearer::SelectionClearer(std::chrono::milliseconds clearAfter, QObject* parent)
    : QObject(parent) {
    _timer.setSingleShot(true);
    _timer.setInterval(clearAfter);
    connect(&_timer, &QTimer::timeout, this, &SelectionClearer::clearIfOwned);
    if (QClipboard* clipboard = selectionClipboard()) {
        connect(clipboard, &QClipboard::selectionChanged, this,
                &SelectionClearer::selectionChanged);
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &SelectionClearer::clearIfOwned);
    }
}

SelectionClearer::~SelectionClearer() {
    clearIfOwned();
}

void SelectionClearer::selectionChanged() {
    QClipboard* clipboard = selectionClipboard();
    if (clipboard != nullptr && clipboard->ownsSelection() &&
        !clipboard->text(QClipboard::Selection).isEmpty()) {
        _timer.start();
    } else {
        _timer.stop();
    }
}

void SelectionClearer::clearIfOwned() {
    _timer.stop();
    QClipboard* clipboard = selectionClipboard();
    if (clipboard != nullptr && clipboard->ownsSelection()) {
        clipboard->clear(QClipboard::Selection);
    }
}

}  // namespace nimbral
