// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::settingsmessages {

// The settings dialog's texts, exactly as shown.
inline constexpr const char16_t* biometricChecking = u"Проверка биометрии";
inline constexpr const char16_t* biometricAvailable = u"Биометрия доступна";
inline constexpr const char16_t* biometricUnavailable = u"Биометрия недоступна";
inline constexpr const char16_t* biometricNotEnrolled = u"Биометрия не настроена";
inline constexpr const char16_t* biometricLockedOut = u"Биометрия заблокирована";
inline constexpr const char16_t* biometricReady = u"Вход по биометрии готов";
inline constexpr const char16_t* biometricFailed = u"Проверка биометрии не прошла";
inline constexpr const char16_t* biometricNeedsMasterPassword =
    u"Сначала откройте vault мастер-паролем";
inline constexpr const char16_t* biometricOff = u"Вход по биометрии выключен";
// Under the switch where the system's prompt also takes the device's PIN (Windows Hello).
inline constexpr const char16_t* biometricDevicePinNote =
    u"Windows Hello примет и PIN-код этого устройства: вход не только по биометрии.";
inline constexpr const char16_t* biometricPromptReason =
    u"Подтвердите биометрию для менеджера паролей";

inline constexpr const char16_t* backupCopied = u"Зашифрованный backup скопирован.";
inline constexpr const char16_t* backupImported = u"Зашифрованный backup импортирован.";
inline constexpr const char16_t* backupImportFailed = u"Не удалось импортировать backup.";
// A backup of another vault while this device syncs: importing it as it is would have the next
// upload replace the cloud vault that every other device opens.
inline constexpr const char16_t* importDisconnectQuestion =
    u"Этот backup — другой vault. Чтобы он не заменил облачный vault на других устройствах, "
    u"sync на этом устройстве будет отключён. Импортировать?";
inline constexpr const char16_t* importDisconnectConfirm = u"Отключить sync и импортировать";
// An export whose text an import would refuse (over 2 MiB): copying it would announce a backup
// that cannot be restored.
inline constexpr const char16_t* backupTooLarge =
    u"Backup не скопирован: он больше 2 МБ, а импорт больше не принимает.";

inline constexpr const char16_t* enterCurrentMasterPassword = u"Введите текущий мастер-пароль.";
inline constexpr const char16_t* newMasterPasswordTooShort =
    u"Новый мастер-пароль должен быть не короче 4 символов.";
inline constexpr const char16_t* passwordsDoNotMatch = u"Пароли не совпадают.";
inline constexpr const char16_t* newMasterPasswordIsCurrent =
    u"Новый мастер-пароль совпадает с текущим.";
inline constexpr const char16_t* weakNewMasterPasswordQuestion =
    u"Этот мастер-пароль легко подобрать. Всё равно сменить на него?";
inline constexpr const char16_t* weakNewMasterPasswordConfirm = u"Сменить на этот пароль";
inline constexpr const char16_t* wrongCurrentMasterPassword =
    u"Текущий мастер-пароль неверен. Мастер-пароль не изменен.";
inline constexpr const char16_t* masterPasswordChangeFailed =
    u"Не удалось сменить мастер-пароль. Действует прежний.";
inline constexpr const char16_t* masterPasswordChanged = u"Мастер-пароль изменен.";

inline constexpr const char16_t* devicesActiveSuffix = u" trusted devices active";
inline constexpr const char16_t* devicesEmpty =
    u"Это устройство появится после настройки синхронизации.";
inline constexpr const char16_t* deviceRevoked = u"Отозвано";
inline constexpr const char16_t* deviceTrusted = u"Доверенное";
inline constexpr const char16_t* deviceCurrent = u"Текущее";

}  // namespace nimbral::settingsmessages
