// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "host/HostDecisions.h"

#include <windows.h>

// The window program's calls into user32 and DWM, free of Qt: they take window handles and plain
// values, so that they build with any Windows compiler and their tests run without the toolkit.
namespace nimbral::host::win32 {

// The calls whose effect a test cannot read back from the system (DWM attributes, the monitor's
// DPI, the capture affinity on systems that do not keep it), one virtual each, so that tests can
// record and script them. The defaults call the system.
class WindowSystem {
public:
    WindowSystem() = default;
    WindowSystem(const WindowSystem&) = delete;
    WindowSystem& operator=(const WindowSystem&) = delete;
    virtual ~WindowSystem() = default;

    // The monitor's effective DPI; 96 when it cannot be read.
    virtual unsigned monitorDpi(HMONITOR monitor);
    // DwmSetWindowAttribute.
    virtual HRESULT setWindowAttribute(HWND window, DWORD attribute, const void* value, DWORD size);
    // SetWindowDisplayAffinity; false when the system refuses the value.
    virtual bool setDisplayAffinity(HWND window, DWORD affinity);
};

// The running system's calls.
WindowSystem& systemWindowSystem();

// The DWM attributes the program sets (older SDKs lack the names).
inline constexpr DWORD darkModeAttribute = 20;  // DWMWA_USE_IMMERSIVE_DARK_MODE
inline constexpr DWORD cloakAttribute = 13;     // DWMWA_CLOAK

// The display affinities (WDA_EXCLUDEFROMCAPTURE came with Windows 10 2004).
inline constexpr DWORD affinityExcludeFromCapture = 0x11;
inline constexpr DWORD affinityMonitor = 0x01;

// Moves and sizes the window, frame included, to the rectangle scaled by the DPI of the monitor
// nearest the rectangle's origin.
void placeWindow(HWND window, WindowRect logical, WindowSystem& system = systemWindowSystem());

// Dark title bar when the user's apps use the dark theme (AppsUseLightTheme is 0), light for any
// other value; unchanged when the value cannot be read.
void applyTitleBarTheme(HWND window, WindowSystem& system = systemWindowSystem());

// A cloaked window is composed but not shown; it is uncloaked once its first frame is drawn.
void setCloaked(HWND window, bool cloaked, WindowSystem& system = systemWindowSystem());

// What screen capture sees of the window.
enum class CaptureProtection {
    // Left out of captures and recordings (Windows 10 2004 and later).
    excluded,
    // Captured as a black area (older systems).
    blackedOut,
    // The system refused both: captured as shown.
    none,
};

// Asks the system to keep the window out of screen captures, falling back to a black area where
// exclusion is not known.
CaptureProtection protectFromCapture(HWND window, WindowSystem& system = systemWindowSystem());

// Whether the message tells a top-level window that the system's colours changed, so that its
// title-bar theme is applied again.
bool isThemeChange(const MSG& message);

}  // namespace nimbral::host::win32
