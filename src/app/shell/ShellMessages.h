// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::shellmessages {

// The app frame's texts, exactly as shown.
inline constexpr const char16_t* closeWithoutSavingQuestion =
    u"Не удалось сохранить vault. Закрыть без сохранения?";
inline constexpr const char16_t* closeWithoutSavingConfirm = u"Закрыть";

}  // namespace nimbral::shellmessages
