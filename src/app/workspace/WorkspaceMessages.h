// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::workspacemessages {

// The workspace's texts, exactly as shown.
inline constexpr const char16_t* saveFailed = u"Не удалось сохранить vault. Повторю позже.";
inline constexpr const char16_t* lockWithoutSavingQuestion =
    u"Не удалось сохранить vault. Заблокировать без сохранения? Изменения, которые не удалось "
    u"сохранить, будут потеряны.";
inline constexpr const char16_t* lockWithoutSavingConfirm = u"Заблокировать";
inline constexpr const char16_t* copied = u"Скопировано. Буфер будет очищен позже.";
inline constexpr const char16_t* entryDeleted = u"Запись удалена.";
inline constexpr const char16_t* undoDeletion = u"Отменить";
// %1: how many entries an import added.
inline constexpr const char16_t* entriesImported = u"Импортировано записей: %1.";
inline constexpr const char16_t* emptyMessage = u"Сообщение не может быть пустым.";
inline constexpr const char16_t* emptyNotes = u"Пока нет заметок. Напишите первую заметку внизу.";
inline constexpr const char16_t* emptyMessages =
    u"Пока нет сообщений. Напишите первую запись внизу.";

}  // namespace nimbral::workspacemessages
