// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/TotpCodeClock.h"

#include "core/secrets/Otpauth.h"

#include <algorithm>
#include <cmath>

namespace nimbral {

TotpCodeClock::TotpCodeClock(QObject* parent) : QObject(parent) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &TotpCodeClock::readAndArm);
}

void TotpCodeClock::setClock(Clock now, std::chrono::milliseconds tick) {
    _now = std::move(now);
    _tick = std::max(tick, std::chrono::milliseconds(1));
    if (running()) {
        readAndArm();
    }
}

void TotpCodeClock::hold() {
    if (++_holds == 1) {
        readAndArm();
        Q_EMIT runningChanged();
    }
}

void TotpCodeClock::release() {
    if (_holds == 0) {
        return;
    }
    if (--_holds == 0) {
        _timer.stop();
        Q_EMIT runningChanged();
    }
}

void TotpCodeClock::readAndArm() {
    const qint64 micros = _now().microsecondsSinceEpoch();
    // Whole seconds, rounded down also before 1970.
    qint64 intoSecond = micros % 1000000;
    if (intoSecond < 0) {
        intoSecond += 1000000;
    }
    const qint64 seconds = (micros - intoSecond) / 1000000;
    // The next reading just after the next whole second, so that a code changes when its period
    // ends, not up to a second later.
    const auto untilNextSecond = std::chrono::milliseconds((1000000 - intoSecond) / 1000 + 1);
    _timer.start(std::min(_tick, untilNextSecond));
    if (seconds != _nowSeconds) {
        _nowSeconds = seconds;
        Q_EMIT ticked();
    }
}

QVariantMap TotpCodeClock::codeOf(const QString& line, double atSeconds) const {
    const std::optional<OtpauthKey> key = oneTimeCodeOfLine(line);
    if (!key) {
        return {};
    }
    const auto at = static_cast<std::int64_t>(std::floor(atSeconds));
    const QString code = totpCode(key->key, at);
    return {
        {QStringLiteral("code"), code},
        {QStringLiteral("groupedCode"), groupedTotpCode(code)},
        {QStringLiteral("secondsLeft"), totpSecondsLeft(key->key.period, at)},
        {QStringLiteral("period"), key->key.period},
    };
}

}  // namespace nimbral
