#pragma once

#include "core/auth/BiometricAuth.h"

namespace nimbral::test {

// Local authentication with a fixed answer, so that tests never reach the machine's service.
class FakeBiometricAuth final : public BiometricAuth {
public:
    explicit FakeBiometricAuth(
        BiometricAvailability availability = BiometricAvailability::unavailable,
        bool confirm = false)
        : _availability(availability), _confirm(confirm) {}

    QCoro::Task<BiometricAvailability> availability() override { co_return _availability; }
    QCoro::Task<BiometricAuthResult> authenticate(QString) override {
        co_return BiometricAuthResult{.success = _confirm};
    }

private:
    BiometricAvailability _availability;
    bool _confirm;
};

}  // namespace nimbral::test
