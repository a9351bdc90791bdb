// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral {

// Without TZ, the GNU C library looks at /etc/localtime again (a stat) on every local time
// conversion, to see whether the zone changed: reading the local timestamps of a vault of 10,000
// entries made tens of thousands of such calls, a third of unlocking it. Naming that same file in
// TZ (":/etc/localtime", which Qt also takes for the system's zone) makes the library read it
// once. A zone the user set is kept. The cost: a change of the system's zone is seen from the
// next start. Call first thing in main, before any thread runs; elsewhere it does nothing.
void pinLocalTimeZoneRules();

}  // namespace nimbral
