// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The lines the access screen shows. The core's own failure codes and texts are never shown.
namespace nimbral::accessmessages {

inline constexpr const char16_t* masterPasswordTooShort =
    u"Мастер-пароль должен быть не короче 4 символов.";
inline constexpr const char16_t* recoveryKeyTooShort =
    u"Recovery key должен быть не короче 16 символов. Нажмите «Сгенерировать».";
inline constexpr const char16_t* enterMasterPassword = u"Введите мастер-пароль.";
inline constexpr const char16_t* enterRecoveryKey = u"Введите recovery key.";
inline constexpr const char16_t* newMasterPasswordTooShort =
    u"Новый мастер-пароль должен быть не короче 4 символов.";
inline constexpr const char16_t* biometricsUnavailable =
    u"Биометрия недоступна на этом устройстве.";
inline constexpr const char16_t* biometricUnlockFailed =
    u"Не удалось разблокировать по биометрии. Используйте мастер-пароль.";
inline constexpr const char16_t* cryptoUnavailable =
    u"Для работы vault нужен production crypto adapter.";
inline constexpr const char16_t* passwordsDoNotMatch = u"Пароли не совпадают.";
inline constexpr const char16_t* weakMasterPasswordQuestion =
    u"Этот мастер-пароль легко подобрать. Всё равно создать vault с ним?";
inline constexpr const char16_t* weakMasterPasswordConfirm = u"Создать с этим паролем";
inline constexpr const char16_t* recoveryKeyCopied =
    u"Recovery key скопирован. Буфер будет очищен позже.";
inline constexpr const char16_t* vaultActionFailed =
    u"Операция с vault не выполнена. Проверьте секрет и попробуйте снова.";
// Until the next unlock, once a merge stored the master password set on another device.
inline constexpr const char16_t* masterPasswordChangedElsewhere =
    u"Мастер-пароль изменен на другом устройстве.";

}  // namespace nimbral::accessmessages
