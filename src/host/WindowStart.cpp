// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/WindowStart.h"

#include "host/HostDecisions.h"

#include <QQuickWindow>

#ifdef Q_OS_WIN
#include "host/win32/Win32Window.h"
#include "host/win32/WindowsHost.h"
#endif

namespace nimbral::host {

namespace {

// Qt places the client area; the frame is known once the window exists (on X11 only once the
// window manager has framed it, hence the second fit after the first frame).
void fitOuterGeometry(QQuickWindow& window) {
    const QMargins frame = window.frameMargins();
    const WindowRect outer = initialWindowRect;
    window.setGeometry(outer.x + frame.left(), outer.y + frame.top(),
                       outer.width - frame.left() - frame.right(),
                       outer.height - frame.top() - frame.bottom());
}

void hideUntilDrawn(QQuickWindow& window) {
#ifdef Q_OS_WIN
    win32::setCloaked(win32::handleOf(window.winId()), true);
#else
    window.setOpacity(0.0);
#endif
}

void showDrawn(QQuickWindow& window) {
#ifdef Q_OS_WIN
    win32::setCloaked(win32::handleOf(window.winId()), false);
#else
    window.setOpacity(1.0);
#endif
}

}  // namespace

void placeAndRevealWindow(QQuickWindow& window) {
    window.create();
#ifdef Q_OS_WIN
    // Physical pixels from the DPI of the monitor nearest the origin, frame included.
    const HWND handle = win32::handleOf(window.winId());
    win32::placeWindow(handle, initialWindowRect);
    win32::applyTitleBarTheme(handle);
    // Vault contents stay out of screenshots, recordings and screen sharing.
    win32::protectFromCapture(handle);
#else
    fitOuterGeometry(window);
#endif
    hideUntilDrawn(window);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
#ifndef Q_OS_WIN
            const QMargins frame = window.frameMargins();
            if (window.frameGeometry().size() !=
                    QSize(initialWindowRect.width, initialWindowRect.height) &&
                !frame.isNull()) {
                fitOuterGeometry(window);
            }
#endif
            showDrawn(window);
        },
        Qt::SingleShotConnection);
    window.show();
    window.requestActivate();
}

}  // namespace nimbral::host
