#pragma once

namespace nimbral::composermessages {

// The line the password generator inserts: this label, then the value.
inline constexpr char16_t passwordLabel[] = u"пароль: ";
// The generated value's strength; %1 is the whole number of bits.
inline constexpr char16_t entropyBits[] = u"≈ %1 бит";

}  // namespace nimbral::composermessages
