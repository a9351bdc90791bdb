// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral {

// The EFF large word list (Electronic Frontier Foundation, CC BY 3.0 US): 7776 words, one for
// each roll of five dice, in the list's order. Compiled in from Debian's diceware package.
inline constexpr int kEffLargeWordCount = 7776;
extern const char* const kEffLargeWordList[kEffLargeWordCount];

}  // namespace nimbral
