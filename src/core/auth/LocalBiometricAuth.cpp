// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/LocalBiometricAuth.h"

namespace nimbral {

LocalBiometricAuth::LocalBiometricAuth()
    : LocalBiometricAuth(createLocalAuthenticationPlatform()) {}

LocalBiometricAuth::LocalBiometricAuth(std::unique_ptr<LocalAuthenticationPlatform> platform)
    : _platform(std::move(platform)) {}

bool LocalBiometricAuth::acceptsDevicePin() const {
    return _platform->acceptsDevicePin();
}

QCoro::Task<BiometricAvailability> LocalBiometricAuth::availability() {
    // The reason for a failure is dropped on purpose: callers only show the availability.
    try {
        QCoro::Task<bool> checking = _platform->canCheckBiometrics();
        const bool canCheck = co_await std::move(checking);
        QCoro::Task<bool> supporting = _platform->isDeviceSupported();
        const bool supported = co_await std::move(supporting);
        if (!canCheck || !supported) {
            co_return BiometricAvailability::unavailable;
        }
        QCoro::Task<QList<BiometricKind>> listing = _platform->enrolledBiometrics();
        const QList<BiometricKind> enrolled = co_await std::move(listing);
        co_return enrolled.isEmpty() ? BiometricAvailability::notEnrolled
                                     : BiometricAvailability::available;
    } catch (...) {
        co_return BiometricAvailability::unavailable;
    }
}

QCoro::Task<BiometricAuthResult> LocalBiometricAuth::authenticate(QString reason) {
    const LocalAuthenticationOptions options{
        .biometricOnly = true,
        .stickyAuth = true,
        .sensitiveTransaction = true,
        .useErrorDialogs = false,
    };
    try {
        QCoro::Task<bool> prompt = _platform->authenticate(std::move(reason), options);
        const bool authenticated = co_await std::move(prompt);
        co_return BiometricAuthResult{.success = authenticated};
    } catch (...) {
        co_return BiometricAuthResult{.success = false};
    }
}

}  // namespace nimbral
