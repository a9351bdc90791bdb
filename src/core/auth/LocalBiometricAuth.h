// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/auth/BiometricAuth.h"
#include "core/auth/LocalAuthenticationPlatform.h"

#include <memory>

namespace nimbral {

// BiometricAuth over the platform's local-authentication service. Keeps no state between calls.
class LocalBiometricAuth final : public BiometricAuth {
public:
    // Over this operating system's service.
    LocalBiometricAuth();
    explicit LocalBiometricAuth(std::unique_ptr<LocalAuthenticationPlatform> platform);

    // Asks whether the device can check biometrics, then whether it is supported; unless both
    // hold, `unavailable`. Then an empty enrolled list gives `notEnrolled`, any other
    // `available`. Any platform failure gives `unavailable`.
    QCoro::Task<BiometricAvailability> availability() override;
    // Biometrics only, sticky, sensitive transaction, no platform error dialogs; any platform
    // failure gives an unsuccessful result.
    QCoro::Task<BiometricAuthResult> authenticate(QString reason) override;
    // As the platform says.
    bool acceptsDevicePin() const override;

private:
    std::unique_ptr<LocalAuthenticationPlatform> _platform;
};

}  // namespace nimbral
