// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A full or failing disk for the file calls of this process. Link DiskFaults.cpp into the test
// executable itself: its write, fsync and rename stand in for the C library's (which they call
// unless a fault is armed), so that every caller in the process, Qt included, meets the fault.
namespace nimbral::test::diskfaults {

enum class Call { write, fsync, rename };

struct Fault {
    Call call = Call::write;
    int error = 0;
    // Only calls on paths under this folder fail.
    QString folder;
    // How many matching calls succeed before the failing ones.
    int passFirst = 0;
    // fsync: fail only on a folder (true) or only on a file (false).
    bool onFolder = false;
};

// Every matching call fails from the (passFirst + 1)-th on, until disarm().
void arm(const Fault& fault);
void disarm();
// How many calls failed since the last arm().
int failures();

}  // namespace nimbral::test::diskfaults
