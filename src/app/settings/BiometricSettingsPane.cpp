// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/settings/BiometricSettingsPane.h"

#include "app/common/DetachedTask.h"
#include "app/settings/SettingsBackend.h"
#include "app/settings/SettingsMessages.h"

#include <QPointer>

namespace nimbral {

BiometricSettingsPane::BiometricSettingsPane(SettingsBackend& backend, BiometricAuth& biometrics,
                                             QObject* parent)
    : QObject(parent), _backend(backend), _biometrics(biometrics) {}

bool BiometricSettingsPane::switchEnabled() const {
    return _enabled || (_availability == BiometricAvailability::available && !_busy);
}

QString BiometricSettingsPane::statusText() const {
    return _status.value_or(QString::fromUtf16(settingsmessages::biometricChecking));
}

QString BiometricSettingsPane::statusFor(BiometricAvailability availability) {
    switch (availability) {
        case BiometricAvailability::available:
            return QString::fromUtf16(settingsmessages::biometricAvailable);
        case BiometricAvailability::notEnrolled:
            return QString::fromUtf16(settingsmessages::biometricNotEnrolled);
        case BiometricAvailability::lockedOut:
            return QString::fromUtf16(settingsmessages::biometricLockedOut);
        case BiometricAvailability::unavailable:
            break;
    }
    return QString::fromUtf16(settingsmessages::biometricUnavailable);
}

QString BiometricSettingsPane::note() const {
    return _biometrics.acceptsDevicePin()
               ? QString::fromUtf16(settingsmessages::biometricDevicePinNote)
               : QString();
}

void BiometricSettingsPane::toggle() {
    if (!switchEnabled()) {
        return;
    }
    detach(_enabled ? switchOff() : switchOn());
}

QCoro::Task<> BiometricSettingsPane::load() {
    QPointer<BiometricSettingsPane> self(this);
    BiometricAuth& biometrics = _biometrics;
    SettingsBackend& backend = _backend;
    QCoro::Task<BiometricAvailability> readAvailability = biometrics.availability();
    const BiometricAvailability availability = co_await readAvailability;
    if (!self) {
        co_return;
    }
    // An unreadable store counts as no package: the switch then offers to set one up.
    bool stored = false;
    try {
        QCoro::Task<bool> readPackage = backend.hasBiometricUnlockPackage();
        stored = co_await readPackage;
    } catch (...) {
    }
    if (!self) {
        co_return;
    }
    _availability = availability;
    _enabled = stored;
    _busy = false;
    _status = statusFor(availability);
    Q_EMIT changed();
}

QCoro::Task<> BiometricSettingsPane::switchOn() {
    QPointer<BiometricSettingsPane> self(this);
    BiometricAuth& biometrics = _biometrics;
    SettingsBackend& backend = _backend;
    BiometricAvailability availability{};
    if (_availability) {
        availability = *_availability;
    } else {
        QCoro::Task<BiometricAvailability> read = biometrics.availability();
        availability = co_await read;
        if (!self) {
            co_return;
        }
    }
    if (availability != BiometricAvailability::available) {
        _availability = availability;
        _status = statusFor(availability);
        Q_EMIT changed();
        co_return;
    }
    _busy = true;
    _status.reset();
    Q_EMIT changed();

    QCoro::Task<BiometricAuthResult> prompt =
        biometrics.authenticate(QString::fromUtf16(settingsmessages::biometricPromptReason));
    const BiometricAuthResult result = co_await prompt;
    // The dialog was closed during the prompt: nothing is set up, whatever the prompt said.
    if (!self) {
        co_return;
    }
    if (result.success) {
        bool stored = false;
        try {
            QCoro::Task<void> enable = backend.enableBiometricUnlock();
            co_await enable;
            stored = true;
        } catch (...) {
        }
        if (!self) {
            co_return;
        }
        if (!stored) {
            _busy = false;
            _enabled = false;
            _status = QString::fromUtf16(settingsmessages::biometricNeedsMasterPassword);
            Q_EMIT changed();
            co_return;
        }
    }
    _busy = false;
    _enabled = result.success;
    _status = QString::fromUtf16(result.success ? settingsmessages::biometricReady
                                                : settingsmessages::biometricFailed);
    Q_EMIT changed();
}

QCoro::Task<> BiometricSettingsPane::switchOff() {
    QPointer<BiometricSettingsPane> self(this);
    SettingsBackend& backend = _backend;
    try {
        QCoro::Task<void> disable = backend.disableBiometricUnlock();
        co_await disable;
    } catch (...) {
        // The pane stays as it was.
        co_return;
    }
    if (!self) {
        co_return;
    }
    _enabled = false;
    _status = QString::fromUtf16(settingsmessages::biometricOff);
    Q_EMIT changed();
}

}  // namespace nimbral
