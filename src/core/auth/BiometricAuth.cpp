// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/BiometricAuth.h"

namespace nimbral {

QString toString(BiometricAvailability availability) {
    switch (availability) {
        case BiometricAvailability::available:
            return QStringLiteral("BiometricAvailability.available");
        case BiometricAvailability::unavailable:
            return QStringLiteral("BiometricAvailability.unavailable");
        case BiometricAvailability::notEnrolled:
            return QStringLiteral("BiometricAvailability.notEnrolled");
        case BiometricAvailability::lockedOut:
            return QStringLiteral("BiometricAvailability.lockedOut");
    }
    return QStringLiteral("BiometricAvailability.unavailable");
}

}  // namespace nimbral
