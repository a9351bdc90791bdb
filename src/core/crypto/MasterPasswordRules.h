// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral {

// The shortest master password a vault is made with, counted as QString counts (UTF-16 code
// units): the app and nimbral-vault refuse a shorter one for a new vault or a changed password.
// Vaults made before keep opening with whatever they have.
inline constexpr int kMinimumMasterPasswordLength = 4;

// The shortest recovery key a vault is made with, trimmed and counted the same way: the key is
// hashed without a slow derivation, so its length is all its strength. The app's access screen
// refuses a shorter one too.
inline constexpr int kMinimumRecoveryKeyLength = 16;

}  // namespace nimbral
