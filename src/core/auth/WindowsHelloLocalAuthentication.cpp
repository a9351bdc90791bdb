// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/WindowsHelloLocalAuthentication.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <windows.h>

#include <UserConsentVerifierInterop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>

namespace nimbral {

namespace {

using winrt::Windows::Foundation::IAsyncOperation;
using winrt::Windows::Security::Credentials::UI::UserConsentVerificationResult;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifier;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifierAvailability;

// Blocking WinRT waits (get()) are not allowed on the UI thread's single-threaded apartment, so
// every call runs on a pool thread in the multi-threaded apartment and the UI thread awaits it.
void enterMultiThreadedApartment() {
    try {
        winrt::init_apartment(winrt::apartment_type::multi_threaded);
    } catch (const winrt::hresult_error&) {
        // Already initialised on this pool thread.
    }
}

std::string codeOf(UserConsentVerifierAvailability availability) {
    switch (availability) {
        case UserConsentVerifierAvailability::Available:
            return "Available";
        case UserConsentVerifierAvailability::DeviceNotPresent:
            return "DeviceNotPresent";
        case UserConsentVerifierAvailability::NotConfiguredForUser:
            return "NotConfiguredForUser";
        case UserConsentVerifierAvailability::DisabledByPolicy:
            return "DisabledByPolicy";
        case UserConsentVerifierAvailability::DeviceBusy:
            return "DeviceBusy";
    }
    return "Unknown";
}

QCoro::Task<UserConsentVerifierAvailability> checkAvailability() {
    QFuture<UserConsentVerifierAvailability> check = QtConcurrent::run([] {
        enterMultiThreadedApartment();
        try {
            return UserConsentVerifier::CheckAvailabilityAsync().get();
        } catch (const winrt::hresult_error& e) {
            throw LocalAuthenticationException(winrt::to_string(e.message()));
        }
    });
    co_return co_await std::move(check);
}

}  // namespace

QCoro::Task<bool> WindowsHelloLocalAuthentication::canCheckBiometrics() {
    QCoro::Task<UserConsentVerifierAvailability> check = checkAvailability();
    const UserConsentVerifierAvailability availability = co_await std::move(check);
    switch (availability) {
        case UserConsentVerifierAvailability::Available:
        case UserConsentVerifierAvailability::NotConfiguredForUser:
            co_return true;
        case UserConsentVerifierAvailability::DeviceNotPresent:
        case UserConsentVerifierAvailability::DisabledByPolicy:
            co_return false;
        default:
            throw LocalAuthenticationException(codeOf(availability));
    }
}

QCoro::Task<bool> WindowsHelloLocalAuthentication::isDeviceSupported() {
    // Every supported Windows has the verifier; whether it can be used is the question above.
    QCoro::Task<UserConsentVerifierAvailability> check = checkAvailability();
    const UserConsentVerifierAvailability availability = co_await std::move(check);
    co_return availability != UserConsentVerifierAvailability::DisabledByPolicy;
}

QCoro::Task<QList<BiometricKind>> WindowsHelloLocalAuthentication::enrolledBiometrics() {
    QCoro::Task<UserConsentVerifierAvailability> check = checkAvailability();
    const UserConsentVerifierAvailability availability = co_await std::move(check);
    switch (availability) {
        case UserConsentVerifierAvailability::Available:
            // Windows Hello does not say which biometric is set up.
            co_return QList<BiometricKind>{BiometricKind::strong};
        case UserConsentVerifierAvailability::NotConfiguredForUser:
            co_return QList<BiometricKind>{};
        default:
            throw LocalAuthenticationException(codeOf(availability));
    }
}

QCoro::Task<bool> WindowsHelloLocalAuthentication::authenticate(
    QString reason, LocalAuthenticationOptions options) {
    Q_UNUSED(options)
    // The prompt belongs to the app's window, taken here on the UI thread.
    HWND owner = GetActiveWindow();
    if (owner == nullptr) {
        owner = GetForegroundWindow();
    }
    const std::wstring message = reason.toStdWString();
    QFuture<UserConsentVerificationResult> verification = QtConcurrent::run([owner, message] {
        enterMultiThreadedApartment();
        try {
            auto interop =
                winrt::get_activation_factory<UserConsentVerifier, IUserConsentVerifierInterop>();
            const winrt::hstring text(message);
            IAsyncOperation<UserConsentVerificationResult> operation{nullptr};
            winrt::check_hresult(interop->RequestVerificationForWindowAsync(
                owner, static_cast<HSTRING>(winrt::get_abi(text)),
                winrt::guid_of<IAsyncOperation<UserConsentVerificationResult>>(),
                winrt::put_abi(operation)));
            return operation.get();
        } catch (const winrt::hresult_error& e) {
            throw LocalAuthenticationException(winrt::to_string(e.message()));
        }
    });
    const UserConsentVerificationResult result = co_await std::move(verification);
    co_return result == UserConsentVerificationResult::Verified;
}

}  // namespace nimbral
