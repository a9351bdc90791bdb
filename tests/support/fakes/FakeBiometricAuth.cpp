// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeBiometricAuth.h"

#include <QCoro/QCoroSignal>

namespace nimbral::test {

QCoro::Task<BiometricAvailability> FakeBiometricAuth::availability() {
    ++availabilityReads;
    co_return BiometricAvailability(current);
}

QCoro::Task<BiometricAuthResult> FakeBiometricAuth::authenticate(QString reason) {
    prompts.append(reason);
    if (answerAtOnce) {
        co_return BiometricAuthResult{.success = *answerAtOnce};
    }
    ++openPrompts;
    auto answer = qCoro(this, &FakeBiometricAuth::answered);
    const bool passed = co_await std::move(answer);
    --openPrompts;
    co_return BiometricAuthResult{.success = passed};
}

}  // namespace nimbral::test
