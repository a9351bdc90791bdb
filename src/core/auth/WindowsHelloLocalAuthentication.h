// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/auth/LocalAuthenticationPlatform.h"

namespace nimbral {

// Windows Hello through the WinRT user consent verifier: the system's biometric sign-in prompt,
// owned by the app's active window. Compiled on Windows only.
//
// Options: Windows Hello has no switch that excludes its PIN, so biometricOnly cannot be
// enforced; the prompt is system UI and stays up when the app loses focus (sticky), and it shows
// no error dialogs of its own beyond the prompt.
class WindowsHelloLocalAuthentication final : public LocalAuthenticationPlatform {
public:
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason, LocalAuthenticationOptions options) override;
    bool acceptsDevicePin() const override { return true; }
};

}  // namespace nimbral
