#pragma once

#include "host/HostDecisions.h"

#include <QAbstractNativeEventFilter>
#include <QWindow>

#include <string>
#include <vector>

// The window program's Windows-only parts, written against the Win32 API.
namespace nimbral::host::win32 {

// Started from a console: attach to it. Otherwise, only under a debugger: open a new console and
// point the standard streams at it.
void setUpConsole();

// COM for the main thread as a single-threaded apartment, for the life of the object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool _initialized = false;
};

// The command line without the program name, each argument converted to UTF-8.
std::vector<std::string> commandLineArguments();

// Moves and sizes the window (frame included) to the rectangle scaled by the DPI of the monitor
// nearest the rectangle's origin.
void placeWindow(WId window, WindowRect logical);

// Dark title bar when the user's apps use the dark theme; unchanged when that cannot be read.
void applyTitleBarTheme(WId window);

// A cloaked window is composed but not shown; it is uncloaked once its first frame is drawn.
void setCloaked(WId window, bool cloaked);

// Applies the title-bar theme again when the system's colourisation changes.
class TitleBarThemeFilter final : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

}  // namespace nimbral::host::win32
