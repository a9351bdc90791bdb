// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/win32/Win32Window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>

#include <cstdint>
#include <optional>

namespace nimbral::host::win32 {

unsigned WindowSystem::monitorDpi(HMONITOR monitor) {
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) || dpiX == 0) {
        return 96;
    }
    return dpiX;
}

HRESULT WindowSystem::setWindowAttribute(HWND window, DWORD attribute, const void* value,
                                         DWORD size) {
    return DwmSetWindowAttribute(window, attribute, value, size);
}

bool WindowSystem::setDisplayAffinity(HWND window, DWORD affinity) {
    return SetWindowDisplayAffinity(window, affinity) != FALSE;
}

WindowSystem& systemWindowSystem() {
    static WindowSystem system;
    return system;
}

void placeWindow(HWND window, WindowRect logical, WindowSystem& system) {
    const HMONITOR monitor =
        MonitorFromPoint(POINT{logical.x, logical.y}, MONITOR_DEFAULTTONEAREST);
    const WindowRect physical = scaleForDpi(logical, system.monitorDpi(monitor));
    SetWindowPos(window, nullptr, physical.x, physical.y, physical.width, physical.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void applyTitleBarTheme(HWND window, WindowSystem& system) {
    DWORD value = 0;
    DWORD size = sizeof(value);
    std::optional<std::uint32_t> appsUseLightTheme;
    if (RegGetValueW(
            HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
            L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS) {
        appsUseLightTheme = value;
    }
    const std::optional<bool> dark = darkTitleBar(appsUseLightTheme);
    if (!dark) {
        return;
    }
    const BOOL enabled = *dark ? TRUE : FALSE;
    system.setWindowAttribute(window, darkModeAttribute, &enabled, sizeof(enabled));
}

void setCloaked(HWND window, bool cloaked, WindowSystem& system) {
    const BOOL value = cloaked ? TRUE : FALSE;
    system.setWindowAttribute(window, cloakAttribute, &value, sizeof(value));
}

CaptureProtection protectFromCapture(HWND window, WindowSystem& system) {
    if (system.setDisplayAffinity(window, affinityExcludeFromCapture)) {
        return CaptureProtection::excluded;
    }
    // Systems before Windows 10 2004 refuse the exclusion value.
    if (system.setDisplayAffinity(window, affinityMonitor)) {
        return CaptureProtection::blackedOut;
    }
    return CaptureProtection::none;
}

bool isThemeChange(const MSG& message) {
    return message.message == WM_DWMCOLORIZATIONCOLORCHANGED && message.hwnd != nullptr &&
           GetParent(message.hwnd) == nullptr;
}

}  // namespace nimbral::host::win32
