// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SecretInput.h"

#include <iostream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace nimbral::tools {

namespace {

// Turns terminal echo off for its lifetime when standard input is a terminal.
class EchoOff {
public:
    EchoOff() {
#ifdef _WIN32
        _handle = GetStdHandle(STD_INPUT_HANDLE);
        if (_isatty(_fileno(stdin)) && GetConsoleMode(_handle, &_saved)) {
            _active = SetConsoleMode(_handle, _saved & ~ENABLE_ECHO_INPUT) != 0;
        }
#else
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &_saved) == 0) {
            termios quiet = _saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            _active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
#endif
    }
    ~EchoOff() {
        if (!_active) {
            return;
        }
#ifdef _WIN32
        SetConsoleMode(_handle, _saved);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &_saved);
#endif
        std::cerr << '\n';  // the Enter the user typed was not echoed
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool active() const {
        return _active;
    }

private:
    bool _active = false;
#ifdef _WIN32
    HANDLE _handle = nullptr;
    DWORD _saved = 0;
#else
    termios _saved{};
#endif
};

}  // namespace

std::optional<std::string> readSecretLine(const char* prompt) {
    EchoOff echoOff;
    if (echoOff.active()) {
        std::cerr << prompt << std::flush;
    }
    std::string line;
    if (!std::getline(std::cin, line) && line.empty()) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace nimbral::tools
