// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::attachmentmessages {

// The attachment flows' texts, exactly as shown.
inline constexpr const char16_t* tooLarge = u"Файл слишком большой. Максимум 100 МБ.";
inline constexpr const char16_t* attachFailed = u"Не удалось прикрепить файл.";
inline constexpr const char16_t* readFailed = u"Не удалось прочитать файл.";
// Followed by the item's name and ".".
inline constexpr const char16_t* dropItemFailedPrefix = u"Не удалось прикрепить ";
// Followed by the count and ".".
inline constexpr const char16_t* attachedCountPrefix = u"Прикреплено файлов: ";
inline constexpr const char16_t* saved = u"Файл сохранён.";
inline constexpr const char16_t* saveFailed = u"Не удалось сохранить файл.";
inline constexpr const char16_t* saveDialogTitle = u"Сохранить файл";

}  // namespace nimbral::attachmentmessages
