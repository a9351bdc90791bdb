// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral::files {

// The last component of a path, whichever separator it uses: a dropped item's name. Backslashes
// count everywhere, since a path may come from Windows.
QString fileNameOfPath(const QString& path);

// True when the name holds a character Windows forbids in file names (< > : " / \ | ? *) or a
// control character. Vaults move between devices, so such a name is refused on every platform.
bool hasForbiddenFileNameCharacter(const QString& name);

}  // namespace nimbral::files
