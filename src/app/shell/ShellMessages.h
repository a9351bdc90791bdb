#pragma once

namespace nimbral::shellmessages {

// The app frame's texts, exactly as shown.
inline constexpr const char16_t* closeWithoutSavingQuestion =
    u"Не удалось сохранить vault. Закрыть без сохранения?";
inline constexpr const char16_t* closeWithoutSavingConfirm = u"Закрыть";

}  // namespace nimbral::shellmessages
