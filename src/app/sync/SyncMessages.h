// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::syncmessages {

// The sync flows' texts, exactly as shown.
inline constexpr const char16_t* signInFirst = u"Сначала войдите в sync.";
inline constexpr const char16_t* badServerAddress = u"Адрес сервера должен начинаться с https://.";

// Connect, disconnect and the user's sync actions.
inline constexpr const char16_t* connectedUploaded =
    u"Sync подключён. Локальный vault отправлен в облако.";
inline constexpr const char16_t* connectedMerged =
    u"Sync подключён. Локальный и облачный vault объединены.";
inline constexpr const char16_t* loggedOut = u"Sync-сессия удалена с этого устройства.";
inline constexpr const char16_t* actionVersionConflict =
    u"В облаке уже есть новая версия. Нажмите sync ещё раз.";
inline constexpr const char16_t* actionNotConfigured = u"Сначала настройте sync-аккаунт.";
inline constexpr const char16_t* actionSessionExpired =
    u"Sync-сессия истекла. Подключитесь к sync заново.";
// Followed by the service's code and a full stop.
inline constexpr const char16_t* actionFailedWithCode = u"Sync не выполнен: ";
inline constexpr const char16_t* actionFailed =
    u"Sync не выполнен. Проверьте интернет и данные входа.";

// Automatic sync.
inline constexpr const char16_t* cloudReplacedLocal =
    u"Облачный vault обновлен. Откройте vault заново.";
inline constexpr const char16_t* autoSynced = u"Vault автоматически синхронизирован.";
inline constexpr const char16_t* updatedFromOtherDevice = u"Vault обновлен с другого устройства.";
inline constexpr const char16_t* otherVaultInCloud =
    u"В облаке другой vault. Отключите sync или скачайте облачный vault.";
inline constexpr const char16_t* autoSessionExpired =
    u"Sync-сессия истекла. Нажмите sync и подключитесь заново.";
inline constexpr const char16_t* autoVersionConflict =
    u"В облаке новая версия. Нажмите sync ещё раз.";
// Followed by the service's code and a full stop.
inline constexpr const char16_t* autoFailedWithCode = u"Автосинхронизация не выполнена: ";
inline constexpr const char16_t* autoFailed = u"Автосинхронизация не выполнена.";
// The system's keyring refused to keep or give the sync account (locked, its prompt dismissed).
inline constexpr const char16_t* actionKeyringRefused =
    u"Связка ключей системы не дала сохранить или прочитать вход в sync: разблокируйте её и "
    u"попробуйте снова.";
inline constexpr const char16_t* autoKeyringRefused =
    u"Автосинхронизация не выполнена: связка ключей системы заблокирована.";

// Devices and the sync password.
// Followed by the count and a full stop.
inline constexpr const char16_t* devicesRevoked = u"Отозвано устройств: ";
inline constexpr const char16_t* changeNeedsAccount =
    u"Сброс sync-пароля доступен только на устройстве, где sync уже подключен.";
inline constexpr const char16_t* passwordChanged = u"Sync-пароль изменён.";

// The download on the access screen.
inline constexpr const char16_t* downloadEmpty = u"В sync-аккаунте пока нет vault.";
inline constexpr const char16_t* downloadInvalidCredentials = u"Неверная почта или sync-пароль.";
// Followed by the service's code and a full stop.
inline constexpr const char16_t* downloadFailedWithCode = u"Не удалось скачать vault: ";
inline constexpr const char16_t* downloadFailed = u"Не удалось скачать vault из sync.";
inline constexpr const char16_t* downloaded = u"Vault скачан. Введите мастер-пароль.";

// The vault's chat identity entry holds a public key that is not its private key's.
inline constexpr const char16_t* chatIdentityMismatch =
    u"Ключ чата в vault повреждён или подменён: открытый ключ не соответствует закрытому. "
    u"Ключ не опубликован.";

// What a device sends at connect instead of a vault key: no key ever leaves the device.
inline constexpr const char16_t* vaultKeyPlaceholderPrefix = u"local-device-package:";
// The access screen's stand-in for the chat key, which the vault publishes once it is open.
inline constexpr const char16_t* accessPublicKeyPrefix = u"nimbral-desktop:";

}  // namespace nimbral::syncmessages
