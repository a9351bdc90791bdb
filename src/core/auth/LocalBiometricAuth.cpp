#include "core/auth/LocalBiometricAuth.h"

namespace nimbral {

LocalBiometricAuth::LocalBiometricAuth()
    : LocalBiometricAuth(createLocalAuthenticationPlatform()) {}

LocalBiometricAuth::LocalBiometricAuth(std::unique_ptr<LocalAuthenticationPlatform> platform)
    : _platform(std::move(platform)) {}

QCoro::Task<BiometricAvailability> LocalBiometricAuth::availability() {
    // The reason for a failure is dropped on purpose: callers only show the availability.
    try {
        const bool canCheck = co_await _platform->canCheckBiometrics();
        const bool supported = co_await _platform->isDeviceSupported();
        if (!canCheck || !supported) {
            co_return BiometricAvailability::unavailable;
        }
        const QList<BiometricKind> enrolled = co_await _platform->enrolledBiometrics();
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
        const bool authenticated = co_await _platform->authenticate(std::move(reason), options);
        co_return BiometricAuthResult{.success = authenticated};
    } catch (...) {
        co_return BiometricAuthResult{.success = false};
    }
}

}  // namespace nimbral
