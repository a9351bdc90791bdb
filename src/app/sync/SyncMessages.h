#pragma once

namespace nimbral::syncmessages {

// The sync flows' texts, exactly as shown.
inline constexpr const char16_t* signInFirst = u"Сначала войдите в sync.";

}  // namespace nimbral::syncmessages
