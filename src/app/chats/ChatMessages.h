// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::chatmessages {

// The chat flows' texts, exactly as shown.

// Adding a contact.
inline constexpr const char16_t* contactLocalOnly =
    u"Контакт создан локально. Серверное приглашение не отправлено.";
inline constexpr const char16_t* contactInvited = u"Контакт добавлен и приглашение отправлено.";

// Sending.
inline constexpr const char16_t* sendFailed =
    u"Сообщение сохранено локально, но не отправлено на сервер.";
// The text would seal more than a message may carry: nothing is stored or sent.
inline constexpr const char16_t* messageTooLong =
    u"Сообщение не отправлено: оно длиннее 64 КиБ. Разделите его на несколько.";
// The service refused the message by its size or by the account's quota (its codes follow).
inline constexpr const char16_t* serviceRefusedSize =
    u"Сообщение сохранено локально, но сервер не принял его: оно слишком длинное "
    u"(CHAT_MESSAGE_TOO_LARGE).";
inline constexpr const char16_t* serviceQuotaFull =
    u"Сообщение сохранено локально, но сервер не принял его: место для ваших сообщений на "
    u"сервере занято (CHAT_QUOTA_EXCEEDED).";
inline constexpr const char16_t* peerWithoutKey =
    u"У контакта нет E2E-ключа. Пусть обновит приложение.";
// The service gives another key for the contact than the one kept in the thread.
inline constexpr const char16_t* peerKeyChanged =
    u"Ключ контакта изменился. Сообщение не отправлено: сравните код безопасности и примите "
    u"новый ключ.";

// Refreshing a thread.
inline constexpr const char16_t* localThread =
    u"Этот чат пока локальный. Добавьте контакт через sync.";
inline constexpr const char16_t* connectSyncFirst = u"Сначала подключите sync.";
inline constexpr const char16_t* noNewMessages = u"Новых сообщений нет.";
// Followed by the number of messages and a full stop.
inline constexpr const char16_t* receivedCount = u"Получено сообщений: ";
inline constexpr const char16_t* refreshFailed = u"Не удалось обновить сообщения.";

}  // namespace nimbral::chatmessages
