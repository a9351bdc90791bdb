#include "host/win32/WindowsHost.h"

#include <windows.h>

#include <dwmapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>

#include <io.h>
#include <cstdio>
#include <iostream>
#include <optional>

namespace nimbral::host::win32 {

namespace {

constexpr DWORD immersiveDarkModeAttribute = 20;

HWND handle(WId window) {
    return reinterpret_cast<HWND>(window);
}

void reopenStream(FILE* stream, int descriptor) {
    FILE* reopened = nullptr;
    if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) {
        _dup2(_fileno(stdout), descriptor);
    }
}

}  // namespace

void setUpConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) || !IsDebuggerPresent()) {
        return;
    }
    if (AllocConsole()) {
        reopenStream(stdout, 1);
        reopenStream(stderr, 2);
        std::ios::sync_with_stdio();
    }
}

ComApartment::ComApartment() {
    _initialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
    if (_initialized) {
        CoUninitialize();
    }
}

std::vector<std::string> commandLineArguments() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr) {
        return {};
    }
    std::vector<std::u16string> units;
    for (int i = 0; i < count; ++i) {
        units.emplace_back(reinterpret_cast<const char16_t*>(arguments[i]));
    }
    LocalFree(arguments);
    return convertArguments(units);
}

void placeWindow(WId window, WindowRect logical) {
    HMONITOR monitor = MonitorFromPoint(POINT{logical.x, logical.y}, MONITOR_DEFAULTTONEAREST);
    UINT dpiX = 96;
    UINT dpiY = 96;
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY))) {
        dpiX = 96;
    }
    const WindowRect physical = scaleForDpi(logical, dpiX);
    SetWindowPos(handle(window), nullptr, physical.x, physical.y, physical.width, physical.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void applyTitleBarTheme(WId window) {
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
    DwmSetWindowAttribute(handle(window), immersiveDarkModeAttribute, &enabled, sizeof(enabled));
}

void setCloaked(WId window, bool cloaked) {
    const BOOL value = cloaked ? TRUE : FALSE;
    DwmSetWindowAttribute(handle(window), DWMWA_CLOAK, &value, sizeof(value));
}

bool TitleBarThemeFilter::nativeEventFilter(const QByteArray& eventType, void* message,
                                            qintptr* result) {
    Q_UNUSED(result);
    if (eventType != "windows_generic_MSG") {
        return false;
    }
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message == WM_DWMCOLORIZATIONCOLORCHANGED && GetParent(msg->hwnd) == nullptr) {
        applyTitleBarTheme(reinterpret_cast<WId>(msg->hwnd));
    }
    return false;
}

}  // namespace nimbral::host::win32
