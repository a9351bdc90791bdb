// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral {

// Keeps the open vault, which lives in ordinary memory, out of core files and away from other
// processes of the same user: no core dump and, on Linux, not dumpable (which also refuses
// ptrace from non-root processes and makes /proc/<pid>/mem unreadable to them). Called first
// thing by every program that decrypts a vault.
void hardenProcess();

}  // namespace nimbral
