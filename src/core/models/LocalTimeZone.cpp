// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/LocalTimeZone.h"

#include <cstdlib>  // before the check: it defines __GLIBC__
#include <ctime>

#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace nimbral {

void pinLocalTimeZoneRules() {
#if defined(__GLIBC__)
    if (std::getenv("TZ") == nullptr && access("/etc/localtime", R_OK) == 0) {
        setenv("TZ", ":/etc/localtime", 0);
        tzset();
    }
#endif
}

}  // namespace nimbral
