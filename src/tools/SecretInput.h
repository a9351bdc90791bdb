// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace nimbral::tools {

// Reads one line from standard input without its line ending ("\n" or "\r\n"); nothing else is
// trimmed. When standard input is a terminal, the typed text is not echoed. Gives nullopt at the
// end of input with nothing read.
std::optional<std::string> readSecretLine(const char* prompt);

}  // namespace nimbral::tools
