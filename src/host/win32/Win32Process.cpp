// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "host/win32/Win32Process.h"

#include "host/HostDecisions.h"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <io.h>
#include <cstdio>
#include <iostream>

namespace nimbral::host::win32 {

namespace {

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

}  // namespace nimbral::host::win32
