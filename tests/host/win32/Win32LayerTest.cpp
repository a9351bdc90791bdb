// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The Qt-free Win32 layer on a real (or Wine's) user32: windows are created and read back; what
// the system does not let a test read back goes through a recording WindowSystem. The program's
// resources (icon, manifest, version) are linked in as in quillbox.exe.

#include "host/win32/Win32Process.h"
#include "host/win32/Win32Window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace nimbral::host::win32 {
namespace {

// --- Child processes: the command line and the console belong to a process, so these cases run
// in processes of their own, started from this program with a mode as their first argument. ---

struct ArgumentCase {
    const char* name;
    const wchar_t* commandLineTail;  // after the program and the mode
    std::vector<std::string> expected;
};

const std::vector<ArgumentCase>& argumentCases() {
    static const std::vector<ArgumentCase> cases = {
        {"plain words", L"one two", {"one", "two"}},
        {"quoted spaces", L"\"two words\" x", {"two words", "x"}},
        {"escaped quotes", L"\"a \\\"b\\\" c\"", {"a \"b\" c"}},
        {"backslashes before a quote and elsewhere", L"C:\\dir\\ \"x\\\\\"", {"C:\\dir\\", "x\\"}},
        {"empty argument", L"\"\" last", {"", "last"}},
        {"cyrillic", L"Мастер пароль", {"Мастер", "пароль"}},
        {"pair outside the basic plane", L"a\U0001F510b", {"a\U0001F510b"}},
        {"unpaired surrogate", L"ok \xD83D", {"ok", ""}},
    };
    return cases;
}

constexpr const char* argumentsMode = "--child-arguments";
constexpr const char* consoleMode = "--child-console";
constexpr const char* consoleParentMode = "--child-console-parent";

// Starts this program with the given arguments and waits for its exit code; -1 when it cannot.
int runSelf(const std::wstring& arguments, DWORD creationFlags) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, creationFlags,
                        nullptr, nullptr, &startup, &process)) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

bool attachedToConsole() {
    DWORD processes[4];
    return GetConsoleProcessList(processes, 4) > 0;
}

// 0 when this process's arguments are the case's (mode and index first); 1 otherwise.
int childArguments(std::size_t index) {
    std::vector<std::string> expected = {argumentsMode, std::to_string(index)};
    const std::vector<std::string>& rest = argumentCases().at(index).expected;
    expected.insert(expected.end(), rest.begin(), rest.end());
    return commandLineArguments() == expected ? 0 : 1;
}

// 1 when setUpConsole left this process on a console, 0 when on none.
int childConsole() {
    setUpConsole();
    return attachedToConsole() ? 1 : 0;
}

TEST(CommandLineArguments, ConvertsWhatTheSystemSplits) {
    for (std::size_t i = 0; i < argumentCases().size(); ++i) {
        const ArgumentCase& c = argumentCases()[i];
        const std::wstring arguments =
            L"--child-arguments " + std::to_wstring(i) + L" " + c.commandLineTail;
        EXPECT_EQ(runSelf(arguments, 0), 0) << c.name;
    }
}

TEST(SetUpConsole, AttachesToTheParentsConsoleOnly) {
    struct Case {
        const char* name;
        DWORD parentFlags;  // how the parent of the checked process is started
        int attached;
    };
    const Case cases[] = {
        {"parent on a console", CREATE_NEW_CONSOLE, 1},
        // Not under a debugger, so no console of its own either.
        {"parent without a console", DETACHED_PROCESS, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runSelf(L"--child-console-parent", c.parentFlags), c.attached) << c.name;
    }
}

// --- COM ---

TEST(ComApartment, SingleThreadedForItsLifeOnly) {
    std::thread([] {
        {
            const ComApartment apartment;
            EXPECT_TRUE(apartment.initialized());
            // The thread is in a single-threaded apartment now.
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        }
        // Gone with the object: the thread may choose again.
        const HRESULT again = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(again, S_OK);
        if (SUCCEEDED(again)) {
            CoUninitialize();
        }
    }).join();
}

TEST(ComApartment, LeavesAnotherApartmentAlone) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        {
            const ComApartment apartment;
            EXPECT_FALSE(apartment.initialized());
        }
        // Still the thread's multi-threaded apartment: not uninitialised by the object.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        CoUninitialize();
        CoUninitialize();
    }).join();
}

// --- Windows ---

// Records every call; the answers are scripted, DPI and attributes never reach the system.
class RecordingWindowSystem final : public WindowSystem {
public:
    struct Attribute {
        HWND window;
        DWORD attribute;
        BOOL value;
        bool operator==(const Attribute&) const = default;
    };

    unsigned dpi = 96;
    std::vector<HMONITOR> dpiQueries;
    std::vector<Attribute> attributes;
    std::vector<bool> affinityAnswers;  // one per call, in order; refused once used up
    std::vector<DWORD> affinities;

    unsigned monitorDpi(HMONITOR monitor) override {
        dpiQueries.push_back(monitor);
        return dpi;
    }
    HRESULT setWindowAttribute(HWND window, DWORD attribute, const void* value,
                               DWORD size) override {
        EXPECT_EQ(size, sizeof(BOOL));
        BOOL flag = FALSE;
        std::memcpy(&flag, value, sizeof(flag));
        attributes.push_back({window, attribute, flag});
        return S_OK;
    }
    bool setDisplayAffinity(HWND window, DWORD affinity) override {
        EXPECT_NE(window, nullptr);
        const bool answer = affinities.size() < affinityAnswers.size()
                                ? static_cast<bool>(affinityAnswers[affinities.size()])
                                : false;
        affinities.push_back(affinity);
        return answer;
    }
};

// A real top-level window with a frame, destroyed with the object.
class TestWindow {
public:
    explicit TestWindow(HWND parent = nullptr) {
        _window =
            CreateWindowExW(0, L"STATIC", L"Nimbral test", parent ? WS_CHILD : WS_OVERLAPPEDWINDOW,
                            0, 0, 200, 100, parent, nullptr, nullptr, nullptr);
    }
    ~TestWindow() {
        if (_window != nullptr) {
            DestroyWindow(_window);
        }
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND get() const { return _window; }

private:
    HWND _window = nullptr;
};

WindowRect outerRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

TEST(PlaceWindow, ScalesTheOuterRectangleByTheMonitorsDpi) {
    struct Case {
        unsigned dpi;
        WindowRect expected;
    };
    const Case cases[] = {
        {96, {10, 10, 1280, 720}},
        {120, {12, 12, 1600, 900}},
        {144, {15, 15, 1920, 1080}},
    };
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    const HMONITOR origin = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    for (const Case& c : cases) {
        RecordingWindowSystem system;
        system.dpi = c.dpi;
        placeWindow(window.get(), initialWindowRect, system);
        EXPECT_EQ(system.dpiQueries, std::vector<HMONITOR>{origin}) << c.dpi;
        EXPECT_EQ(outerRect(window.get()), c.expected) << c.dpi;
    }
}

TEST(PlaceWindow, UsesTheSystemsDpi) {
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    const HMONITOR origin = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    const unsigned dpi = systemWindowSystem().monitorDpi(origin);
    EXPECT_GE(dpi, 96u);
    placeWindow(window.get(), initialWindowRect);
    EXPECT_EQ(outerRect(window.get()), scaleForDpi(initialWindowRect, dpi));
}

// Sets or removes AppsUseLightTheme for the test and puts the previous state back.
class LightThemeValue {
public:
    LightThemeValue() {
        RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &_key, nullptr);
        DWORD size = sizeof(_saved);
        _hadValue = RegQueryValueExW(_key, valueName, nullptr, &_savedType,
                                     reinterpret_cast<BYTE*>(&_saved), &size) == ERROR_SUCCESS;
    }
    ~LightThemeValue() {
        if (_hadValue) {
            RegSetValueExW(_key, valueName, 0, _savedType, reinterpret_cast<const BYTE*>(&_saved),
                           sizeof(_saved));
        } else {
            RegDeleteValueW(_key, valueName);
        }
        RegCloseKey(_key);
    }
    LightThemeValue(const LightThemeValue&) = delete;
    LightThemeValue& operator=(const LightThemeValue&) = delete;

    void setDword(DWORD value) {
        RegSetValueExW(_key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof(value));
    }
    void setText(const wchar_t* text) {
        RegSetValueExW(_key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(wchar_t)));
    }
    void remove() { RegDeleteValueW(_key, valueName); }

private:
    static constexpr const wchar_t* keyPath =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    static constexpr const wchar_t* valueName = L"AppsUseLightTheme";
    HKEY _key = nullptr;
    bool _hadValue = false;
    DWORD _savedType = REG_DWORD;
    DWORD _saved = 0;
};

TEST(ApplyTitleBarTheme, FollowsTheUsersAppTheme) {
    enum class Setting { dword, text, absent };
    struct Case {
        const char* name;
        Setting setting;
        DWORD value;
        std::vector<BOOL> darkModeValues;  // what DWM is told, in order
    };
    const Case cases[] = {
        {"dark apps", Setting::dword, 0, {TRUE}},
        {"light apps", Setting::dword, 1, {FALSE}},
        {"any other number is light", Setting::dword, 2, {FALSE}},
        {"no value: left as it is", Setting::absent, 0, {}},
        {"not a number: left as it is", Setting::text, 0, {}},
    };
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    LightThemeValue registry;
    for (const Case& c : cases) {
        switch (c.setting) {
            case Setting::dword:
                registry.setDword(c.value);
                break;
            case Setting::text:
                registry.setText(L"0");
                break;
            case Setting::absent:
                registry.remove();
                break;
        }
        RecordingWindowSystem system;
        applyTitleBarTheme(window.get(), system);
        std::vector<RecordingWindowSystem::Attribute> expected;
        for (const BOOL value : c.darkModeValues) {
            expected.push_back({window.get(), darkModeAttribute, value});
        }
        EXPECT_EQ(system.attributes, expected) << c.name;
    }
}

TEST(SetCloaked, TellsDwmToCloakAndUncloak) {
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    RecordingWindowSystem system;
    setCloaked(window.get(), true, system);
    setCloaked(window.get(), false, system);
    const std::vector<RecordingWindowSystem::Attribute> expected = {
        {window.get(), cloakAttribute, TRUE},
        {window.get(), cloakAttribute, FALSE},
    };
    EXPECT_EQ(system.attributes, expected);
}

TEST(ProtectFromCapture, ExcludesAndFallsBackToBlackingOut) {
    struct Case {
        const char* name;
        std::vector<bool> answers;
        std::vector<DWORD> tried;
        CaptureProtection result;
    };
    const Case cases[] = {
        {"exclusion known", {true}, {affinityExcludeFromCapture}, CaptureProtection::excluded},
        {"older system",
         {false, true},
         {affinityExcludeFromCapture, affinityMonitor},
         CaptureProtection::blackedOut},
        {"both refused",
         {false, false},
         {affinityExcludeFromCapture, affinityMonitor},
         CaptureProtection::none},
    };
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    for (const Case& c : cases) {
        RecordingWindowSystem system;
        system.affinityAnswers = c.answers;
        EXPECT_EQ(protectFromCapture(window.get(), system), c.result) << c.name;
        EXPECT_EQ(system.affinities, c.tried) << c.name;
    }
}

TEST(ProtectFromCapture, ReportsWhatTheSystemKept) {
    // Whatever this system supports, the answer matches the affinity it reports afterwards.
    const TestWindow window;
    ASSERT_NE(window.get(), nullptr);
    const CaptureProtection protection = protectFromCapture(window.get());
    DWORD affinity = 0xFFFF;
    ASSERT_TRUE(GetWindowDisplayAffinity(window.get(), &affinity));
    switch (protection) {
        case CaptureProtection::excluded:
            EXPECT_EQ(affinity, affinityExcludeFromCapture);
            break;
        case CaptureProtection::blackedOut:
            EXPECT_EQ(affinity, affinityMonitor);
            break;
        case CaptureProtection::none:
            EXPECT_EQ(affinity, DWORD{WDA_NONE});
            break;
    }
}

TEST(IsThemeChange, OnlyTheColourChangeOfATopLevelWindow) {
    const TestWindow topLevel;
    ASSERT_NE(topLevel.get(), nullptr);
    const TestWindow child(topLevel.get());
    ASSERT_NE(child.get(), nullptr);
    struct Case {
        const char* name;
        HWND window;
        UINT message;
        bool expected;
    };
    const Case cases[] = {
        {"top-level window", topLevel.get(), WM_DWMCOLORIZATIONCOLORCHANGED, true},
        {"child window", child.get(), WM_DWMCOLORIZATIONCOLORCHANGED, false},
        {"thread message", nullptr, WM_DWMCOLORIZATIONCOLORCHANGED, false},
        {"another message", topLevel.get(), WM_SETTINGCHANGE, false},
    };
    for (const Case& c : cases) {
        MSG message{};
        message.hwnd = c.window;
        message.message = c.message;
        EXPECT_EQ(isThemeChange(message), c.expected) << c.name;
    }
}

// --- The executable's resources (quillbox.rc, linked into this program too) ---

TEST(ProgramIcon, IsFoundUnderQtsNameInEverySize) {
    const HRSRC group =
        FindResourceW(nullptr, L"IDI_ICON1", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr);
    const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, group)));
    ASSERT_NE(directory, nullptr);
    // The group's header: reserved, type (1: icons), count; then 14-byte entries, each starting
    // with width and height (0 for 256).
    WORD header[3];
    std::memcpy(header, directory, sizeof(header));
    EXPECT_EQ(header[1], 1);
    std::vector<int> sizes;
    for (WORD i = 0; i < header[2]; ++i) {
        const BYTE width = directory[6 + 14 * i];
        const BYTE height = directory[6 + 14 * i + 1];
        EXPECT_EQ(width, height);
        sizes.push_back(width == 0 ? 256 : width);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

    // Loaded by name as Qt loads it, at the title bar's and the task bar's sizes, each exact.
    for (const int size : {16, 32, 48}) {
        const auto icon = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon, &info)) << size;
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
}

}  // namespace
}  // namespace nimbral::host::win32

int main(int argc, char** argv) {
    using namespace nimbral::host::win32;
    if (argc >= 3 && std::strcmp(argv[1], argumentsMode) == 0) {
        return childArguments(static_cast<std::size_t>(std::stoul(argv[2])));
    }
    if (argc >= 2 && std::strcmp(argv[1], consoleMode) == 0) {
        return childConsole();
    }
    if (argc >= 2 && std::strcmp(argv[1], consoleParentMode) == 0) {
        // The checked process starts without a console of its own.
        return runSelf(L"--child-console", DETACHED_PROCESS);
    }
    // The program's manifest, linked in, makes this process aware of each monitor's DPI, so that
    // rectangles are physical pixels as in the program.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
