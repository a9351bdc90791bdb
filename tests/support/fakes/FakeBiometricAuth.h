// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/auth/BiometricAuth.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace nimbral::test {

// The platform's local authentication, scripted, so that tests never reach the machine's service.
// The availability is whatever `current` holds. A prompt ends at once with `answerAtOnce` when
// that is set; otherwise it stays open until answer() is called.
class FakeBiometricAuth : public QObject, public BiometricAuth {
    Q_OBJECT

public:
    explicit FakeBiometricAuth(
        BiometricAvailability availability = BiometricAvailability::unavailable,
        std::optional<bool> answerAtOnce = std::nullopt)
        : current(availability), answerAtOnce(answerAtOnce) {}

    BiometricAvailability current;
    std::optional<bool> answerAtOnce;
    int availabilityReads = 0;
    // The reason text of every prompt shown.
    QStringList prompts;
    int openPrompts = 0;
    // What acceptsDevicePin() answers.
    bool devicePin = false;

    QCoro::Task<BiometricAvailability> availability() override;
    QCoro::Task<BiometricAuthResult> authenticate(QString reason) override;
    bool acceptsDevicePin() const override { return devicePin; }

    // Ends the open prompts as passed or not.
    void answer(bool passed) { Q_EMIT answered(passed); }

Q_SIGNALS:
    void answered(bool passed);
};

}  // namespace nimbral::test
