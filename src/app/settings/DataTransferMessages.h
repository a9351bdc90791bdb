// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The texts of the import from another manager and of the CSV export, exactly as shown.
namespace nimbral::datatransfermessages {

inline constexpr const char16_t* csvKeepass = u"CSV (KeePass, KeePassXC)";
inline constexpr const char16_t* csvBitwarden = u"CSV (Bitwarden)";
inline constexpr const char16_t* csvBrowser = u"CSV (браузер)";
inline constexpr const char16_t* csvNimbral = u"CSV (Nimbral)";
inline constexpr const char16_t* csvGeneric = u"CSV";
inline constexpr const char16_t* bitwardenJson = u"Bitwarden JSON";
inline constexpr const char16_t* kdbx = u"KDBX (KeePass)";

inline constexpr const char16_t* roleIgnore = u"Не импортировать";
inline constexpr const char16_t* roleTitle = u"Название";
inline constexpr const char16_t* roleUsername = u"Логин";
inline constexpr const char16_t* rolePassword = u"Пароль";
inline constexpr const char16_t* roleUrl = u"Сайт";
inline constexpr const char16_t* roleTotp = u"TOTP";
inline constexpr const char16_t* roleNotes = u"Заметки";
inline constexpr const char16_t* roleFolder = u"Папка";
inline constexpr const char16_t* roleField = u"Своё поле";

inline constexpr const char16_t* fileTooLarge =
    u"Файл больше 256 МБ: такой импорт не поддерживается.";
inline constexpr const char16_t* fileUnreadable = u"Не удалось прочитать файл.";
inline constexpr const char16_t* notUtf8 = u"Файл не в кодировке UTF-8.";
inline constexpr const char16_t* emptyFile = u"Файл пуст.";
inline constexpr const char16_t* badCsv =
    u"Файл не читается как CSV: кавычка не закрыта или нет строки заголовков.";
inline constexpr const char16_t* badMapping =
    u"Укажите хотя бы одну колонку с названием, логином, паролем, сайтом или заметками.";
inline constexpr const char16_t* notBitwarden = u"Это не экспорт Bitwarden в JSON.";
inline constexpr const char16_t* encryptedExport =
    u"Экспорт Bitwarden зашифрован. Сделайте незашифрованный экспорт в JSON.";
inline constexpr const char16_t* kdbxWrongKey = u"Неверный пароль или файл-ключ базы KDBX.";
inline constexpr const char16_t* kdbxUnsupported =
    u"Эта база KDBX не поддерживается: нужна версия 4 с обычными настройками шифрования.";
inline constexpr const char16_t* kdbxDamaged = u"База KDBX повреждена или изменена после записи.";
inline constexpr const char16_t* keyFileUnreadable = u"Файл-ключ не читается.";
inline constexpr const char16_t* importFailed = u"Не удалось импортировать файл.";
inline constexpr const char16_t* nothingToImport = u"В файле нет записей для импорта.";
inline constexpr const char16_t* importNotStored =
    u"Импорт не сохранён: vault не удалось записать.";
// %1 entries, %2 of them notes, %3 files.
inline constexpr const char16_t* summaryEntries =
    u"Будет добавлено записей: %1 (из них заметок: %2), файлов: %3.";
// %1 how many.
inline constexpr const char16_t* summarySkipped = u"Пропущено: %1.";
// %1 the item, %2 why.
inline constexpr const char16_t* skippedLine = u"%1 — %2";
// %1 the item, %2 the file, %3 its size in MB.
inline constexpr const char16_t* oversizedLine =
    u"%1: файл «%2» (%3 МБ) больше 100 МБ и не будет прикреплён";
inline constexpr const char16_t* untitled = u"(без названия)";

inline constexpr const char16_t* exportQuestion =
    u"Файл CSV не зашифрован: любой, кто его откроет, прочитает все пароли. Храните его только "
    u"там, где его никто не увидит, и удалите после переноса. Экспортировать?";
inline constexpr const char16_t* exportConfirm = u"Экспортировать без шифрования";
inline constexpr const char16_t* exportDialogTitle = u"Экспорт в CSV";
inline constexpr const char16_t* exportFileName = u"nimbral-export.csv";
// %1 entries.
inline constexpr const char16_t* exported = u"Экспортировано записей: %1. Файл не зашифрован.";
inline constexpr const char16_t* exportFailed = u"Не удалось записать файл CSV.";

}  // namespace nimbral::datatransfermessages
