// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <compare>
#include <string>
#include <string_view>

namespace nimbral {

// A point in time with microsecond resolution, held either as a local wall-clock time or as
// UTC. Local times print without a zone designator, UTC ones with a trailing "Z":
// 2025-03-14T09:26:53.589 or 2025-03-14T09:26:53.589793Z. Conversions between local and UTC
// follow the C library's time zone rules (TZ).
class Timestamp {
public:
    // The Unix epoch, held as a local time.
    constexpr Timestamp() = default;
    static constexpr Timestamp fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc) {
        return Timestamp(micros, isUtc);
    }
    static Timestamp nowLocal();
    static Timestamp nowUtc();

    // Accepts YYYY-MM-DD, then "T" or a space and HH:MM[:SS[.fraction]], then optionally "Z" or
    // a numeric offset (+HH, +HHMM, +HH:MM), which makes the result a UTC instant. Fractions
    // beyond microseconds are cut off. Throws FormatException on anything else.
    static Timestamp parse(std::string_view text);
    static Timestamp parse(const QString& text);

    qint64 microsecondsSinceEpoch() const { return _micros; }
    bool isUtc() const { return _utc; }
    Timestamp toLocal() const { return Timestamp(_micros, false); }
    Timestamp toUtc() const { return Timestamp(_micros, true); }

    // The calendar date and time of day in the timestamp's own kind (local or UTC), to the whole
    // second; before the epoch too, a fraction belongs to the second it follows.
    struct WallClock {
        int year = 1970;
        int month = 1;
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;
        bool operator==(const WallClock&) const = default;
    };
    WallClock wallClock() const;

    // The ISO-8601 text form described above.
    std::string toIsoString() const;
    QString toString() const;

    // Same instant and same kind (local or UTC).
    bool operator==(const Timestamp&) const = default;

    // Order by instant alone.
    std::strong_ordering compareInstant(const Timestamp& other) const {
        return _micros <=> other._micros;
    }
    bool isAtSameMomentAs(const Timestamp& other) const { return _micros == other._micros; }
    bool isBefore(const Timestamp& other) const { return _micros < other._micros; }
    bool isAfter(const Timestamp& other) const { return _micros > other._micros; }

private:
    constexpr Timestamp(qint64 micros, bool utc) : _micros(micros), _utc(utc) {}

    qint64 _micros = 0;
    bool _utc = false;
};

}  // namespace nimbral
