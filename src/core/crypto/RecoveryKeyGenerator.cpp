// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/crypto/RecoveryKeyGenerator.h"

#include <QRandomGenerator>

namespace nimbral {

namespace {

// 32 symbols: five bits each.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kGroups = 7;
constexpr int kGroupLength = 4;

}  // namespace

QString generateRecoveryKey() {
    // The system generator reads the kernel's CSPRNG.
    QRandomGenerator* random = QRandomGenerator::system();
    QString key;
    key.reserve(kGroups * (kGroupLength + 1));
    for (int group = 0; group < kGroups; ++group) {
        if (group > 0) {
            key.append(QLatin1Char('-'));
        }
        for (int i = 0; i < kGroupLength; ++i) {
            key.append(QLatin1Char(kAlphabet[random->bounded(32)]));
        }
    }
    return key;
}

}  // namespace nimbral
