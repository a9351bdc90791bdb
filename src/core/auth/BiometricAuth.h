// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace nimbral {

// Whether biometric authentication can be used on this device. The order is fixed.
enum class BiometricAvailability {
    // The device can check biometrics and at least one biometric is enrolled.
    available,
    // The device cannot check biometrics, or the check failed.
    unavailable,
    // The device can check biometrics but none is enrolled.
    notEnrolled,
    // Locked by the system; LocalBiometricAuth never reports it.
    lockedOut,
};

// "BiometricAvailability." followed by the value's name, e.g. "BiometricAvailability.notEnrolled".
QString toString(BiometricAvailability availability);

// The outcome of one biometric prompt.
struct BiometricAuthResult {
    // True only when the platform reported a successful biometric authentication.
    bool success = false;

    bool operator==(const BiometricAuthResult&) const = default;
};

// The app's narrow view of the platform's local authentication. Implementations never throw:
// every platform failure becomes `unavailable` or an unsuccessful result. Calls run on the UI
// thread; nothing prevents two prompts at once, callers disable their controls while one runs.
class BiometricAuth {
public:
    virtual ~BiometricAuth() = default;

    virtual QCoro::Task<BiometricAvailability> availability() = 0;
    // Shows the platform's prompt with the caller's reason text.
    virtual QCoro::Task<BiometricAuthResult> authenticate(QString reason) = 0;
    // Whether the platform's prompt also passes with the device's PIN (Windows Hello), so that
    // "biometric" unlock is not biometrics only.
    virtual bool acceptsDevicePin() const { return false; }

protected:
    BiometricAuth() = default;
    BiometricAuth(const BiometricAuth&) = default;
    BiometricAuth& operator=(const BiometricAuth&) = default;
};

}  // namespace nimbral
