// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral::composermessages {

// The line the password generator inserts: this label, then the value.
inline constexpr char16_t passwordLabel[] = u"пароль: ";
// The generated value's strength; %1 is the whole number of bits.
inline constexpr char16_t entropyBits[] = u"≈ %1 бит";
// The line of a one-time code key: this label, then its otpauth URI.
inline constexpr char16_t oneTimeCodeLabel[] = u"totp: ";
// Why a one-time code key cannot be added.
inline constexpr char16_t notAOneTimeCodeKey[] =
    u"Это не ключ одноразового кода: нужен секрет Base32 или ссылка otpauth://totp/…";
inline constexpr char16_t noQrCodeFound[] = u"На изображении нет QR-кода одноразового кода.";
inline constexpr char16_t imageNotRead[] = u"Не удалось прочитать изображение.";
inline constexpr char16_t noClipboardImage[] = u"В буфере обмена нет изображения.";

}  // namespace nimbral::composermessages
