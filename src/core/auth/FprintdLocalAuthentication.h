// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/auth/LocalAuthenticationPlatform.h"

#include <QDBusConnection>

#include <chrono>

namespace nimbral {

// Fingerprints through fprintd (net.reactivated.Fprint on the system bus), the Linux service
// behind fingerprint login. Without fprintd or without a reader the device cannot check
// biometrics. fprintd has no prompt of its own: the reason text stays with the app's screen, and
// the options hold by nature (fingerprints only, no focus to lose, no dialogs).
class FprintdLocalAuthentication final : public LocalAuthenticationPlatform {
public:
    // The bus is a parameter so that tests can serve a fake fprintd on a private bus. A
    // verification that gets no answer within verifyTimeout counts as not authenticated.
    explicit FprintdLocalAuthentication(
        QDBusConnection bus = QDBusConnection::systemBus(),
        std::chrono::milliseconds verifyTimeout = std::chrono::seconds(60));

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override;
    QCoro::Task<bool> authenticate(QString reason, LocalAuthenticationOptions options) override;

private:
    QCoro::Task<QString> defaultDevice();

    QDBusConnection _bus;
    std::chrono::milliseconds _verifyTimeout;
};

}  // namespace nimbral
