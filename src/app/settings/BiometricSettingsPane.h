// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/auth/BiometricAuth.h"

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace nimbral {

class SettingsBackend;

// The settings dialog's biometric pane: whether biometric unlock is set up on this device, and
// switching it on (after a passed prompt) or off. Lives as long as the dialog shows it: a flow
// that finds the pane gone after a wait stops there, so closing the dialog during the prompt
// sets nothing up.
class BiometricSettingsPane : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the settings dialog")
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool switchEnabled READ switchEnabled NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString note READ note CONSTANT)

public:
    BiometricSettingsPane(SettingsBackend& backend, BiometricAuth& biometrics,
                          QObject* parent = nullptr);

    const std::optional<BiometricAvailability>& availability() const { return _availability; }
    bool enabled() const { return _enabled; }
    bool busy() const { return _busy; }
    // The switch reacts while biometric unlock is on (it can always be switched off), or when
    // biometrics are available and nothing runs.
    bool switchEnabled() const;
    // The line beside the switch; "Проверка биометрии" while no status is set.
    QString statusText() const;
    const std::optional<QString>& status() const { return _status; }
    // The line under the switch: where the platform's prompt also takes the device's PIN, says
    // so; empty elsewhere.
    QString note() const;

    // The switch's action: on when it shows off, off when it shows on; ignored while the switch
    // does not react.
    Q_INVOKABLE void toggle();

    // The first read when the pane is shown: availability, then whether a package is stored.
    QCoro::Task<> load();
    QCoro::Task<> switchOn();
    QCoro::Task<> switchOff();

    static QString statusFor(BiometricAvailability availability);

Q_SIGNALS:
    void changed();

private:
    SettingsBackend& _backend;
    BiometricAuth& _biometrics;
    std::optional<BiometricAvailability> _availability;
    bool _enabled = false;
    bool _busy = true;
    std::optional<QString> _status;
};

}  // namespace nimbral
