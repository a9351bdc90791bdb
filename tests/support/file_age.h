// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral::test {

// Sets a file's modification time `seconds` into the past (a link's own time, not its target's),
// so that a test need not wait for a file to grow old; fails the test when it cannot.
void makeOlder(const QString& path, int seconds);

}  // namespace nimbral::test
