#pragma once

namespace nimbral {

// The shortest master password a vault is made with, counted as QString counts (UTF-16 code
// units): the app and nimbral-vault refuse a shorter one for a new vault or a changed password.
// Vaults made before keep opening with whatever they have.
inline constexpr int kMinimumMasterPasswordLength = 4;

}  // namespace nimbral
