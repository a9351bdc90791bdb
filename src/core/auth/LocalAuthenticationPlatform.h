// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>

namespace nimbral {

// A kind of enrolled biometric, as far as the platform tells it.
enum class BiometricKind {
    fingerprint,
    face,
    iris,
    // The platform only says that a strong or a weak biometric is enrolled, not which.
    strong,
    weak,
};

// How a prompt behaves. The defaults are what biometric unlock asks for.
struct LocalAuthenticationOptions {
    // No fallback to a device PIN or password.
    bool biometricOnly = true;
    // Keep the request alive when the app loses focus.
    bool stickyAuth = true;
    bool sensitiveTransaction = true;
    // The platform's own error dialogs.
    bool useErrorDialogs = false;

    bool operator==(const LocalAuthenticationOptions&) const = default;
};

// The platform's local-authentication service failed (no service, no hardware, a refused claim,
// any platform error), with the platform's code text.
class LocalAuthenticationException : public std::runtime_error {
public:
    explicit LocalAuthenticationException(const std::string& code)
        : std::runtime_error("LocalAuthenticationException(" + code + ")"), _code(code) {}

    const std::string& code() const { return _code; }

private:
    std::string _code;
};

// The operating system's local-authentication service. Every operation is asynchronous and may
// throw; LocalBiometricAuth turns failures into its own results. Calls run on the UI thread.
class LocalAuthenticationPlatform {
public:
    virtual ~LocalAuthenticationPlatform() = default;

    // Whether the device has biometric hardware that the service can use.
    virtual QCoro::Task<bool> canCheckBiometrics() = 0;
    // Whether the device supports local authentication at all.
    virtual QCoro::Task<bool> isDeviceSupported() = 0;
    // The kinds of biometrics enrolled for the current user, possibly none.
    virtual QCoro::Task<QList<BiometricKind>> enrolledBiometrics() = 0;
    // Shows the prompt; true when the user was authenticated.
    virtual QCoro::Task<bool> authenticate(QString reason, LocalAuthenticationOptions options) = 0;
    // Whether the prompt also takes the device's PIN in place of a biometric, whatever the
    // options ask: then biometricOnly cannot be enforced.
    virtual bool acceptsDevicePin() const { return false; }

protected:
    LocalAuthenticationPlatform() = default;
    LocalAuthenticationPlatform(const LocalAuthenticationPlatform&) = default;
    LocalAuthenticationPlatform& operator=(const LocalAuthenticationPlatform&) = default;
};

// This operating system's service: Windows Hello on Windows, fprintd on Linux, and a platform
// without biometrics elsewhere.
std::unique_ptr<LocalAuthenticationPlatform> createLocalAuthenticationPlatform();

}  // namespace nimbral
