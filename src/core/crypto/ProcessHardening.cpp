// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/ProcessHardening.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#elif !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace nimbral {

void hardenProcess() {
#if !defined(_WIN32)
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#endif
#if defined(__linux__)
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    // Windows writes no core files of its own; crash reports are the system's and opt-in.
}

}  // namespace nimbral
