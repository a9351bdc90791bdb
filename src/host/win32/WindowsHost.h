// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <windows.h>

// Where the Qt window program meets the Qt-free Win32 layer (Win32Window.h, Win32Process.h).
namespace nimbral::host::win32 {

inline HWND handleOf(WId window) {
    return reinterpret_cast<HWND>(window);
}

// Applies the title-bar theme again when the system's colourisation changes.
class TitleBarThemeFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

}  // namespace nimbral::host::win32
