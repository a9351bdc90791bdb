// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/LocalAuthenticationPlatform.h"

#if defined(Q_OS_WIN)
#include "core/auth/WindowsHelloLocalAuthentication.h"
#elif defined(Q_OS_LINUX)
#include "core/auth/FprintdLocalAuthentication.h"
#endif

namespace nimbral {

namespace {

// A platform without a local-authentication service the app knows.
class NoLocalAuthentication final : public LocalAuthenticationPlatform {
public:
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override {
        co_return QList<BiometricKind>{};
    }
    QCoro::Task<bool> authenticate(QString, LocalAuthenticationOptions) override {
        co_return false;
    }
};

}  // namespace

std::unique_ptr<LocalAuthenticationPlatform> createLocalAuthenticationPlatform() {
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsHelloLocalAuthentication>();
#elif defined(Q_OS_LINUX)
    return std::make_unique<FprintdLocalAuthentication>();
#else
    return std::make_unique<NoLocalAuthentication>();
#endif
}

}  // namespace nimbral
