// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Decisions of the window program that do not need the operating system, so that they are tested
// on every platform; the Windows code in win32/ only feeds them and applies their answers.
namespace nimbral::host {

// The most UTF-16 units read from one command-line argument.
inline constexpr std::size_t maxArgumentUnits = 32767;

// One command-line argument from UTF-16 to UTF-8. At most maxArgumentUnits units are read; an
// argument that does not convert cleanly (an unpaired surrogate, also one left by that cut)
// becomes the empty string.
std::string convertArgument(std::u16string_view argument);

// Every argument after the program name, converted one by one.
std::vector<std::string> convertArguments(const std::vector<std::u16string>& argumentsWithProgram);

// The title bar is dark when the user's AppsUseLightTheme value is 0 and light for any other
// value; nullopt (the value could not be read) means: leave the title bar as it is.
std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The outer window at start, frame included, in logical pixels.
inline constexpr WindowRect initialWindowRect{10, 10, 1280, 720};

// A rectangle in logical pixels (96 DPI) to physical pixels on a monitor of the given DPI: each
// value is multiplied by dpi / 96 and truncated.
WindowRect scaleForDpi(WindowRect logical, unsigned dpi);

}  // namespace nimbral::host
