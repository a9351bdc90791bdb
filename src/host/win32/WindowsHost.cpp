// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/win32/WindowsHost.h"

#include "host/win32/Win32Window.h"

namespace nimbral::host::win32 {

bool TitleBarThemeFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                            qintptr* result) {
    Q_UNUSED(result);
    if (eventType != "windows_generic_MSG") {
        return false;
    }
    const MSG& msg = *static_cast<const MSG*>(message);
    if (isThemeChange(msg)) {
        applyTitleBarTheme(msg.hwnd);
    }
    return false;
}

}  // namespace nimbral::host::win32
