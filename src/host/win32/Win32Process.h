// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <vector>

// The window program's process set-up on Windows, free of Qt.
namespace nimbral::host::win32 {

// Started from a console: attach to it. Otherwise, only under a debugger: open a new console and
// point the standard streams at it.
void setUpConsole();

// COM for the calling thread as a single-threaded apartment, for the life of the object.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // False when the thread already had another apartment: then it is left as it was.
    bool initialized() const { return _initialized; }

private:
    bool _initialized = false;
};

// The command line without the program name, each argument converted to UTF-8.
std::vector<std::string> commandLineArguments();

}  // namespace nimbral::host::win32
