// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/Timestamp.h"

#include "core/json/FormatException.h"

#include <QDateTime>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>

namespace nimbral {

namespace {

// Converts between ISO-8601 text, calendar fields and a count of microseconds since the Unix
// epoch. Parser reads a text from left to right into a ParsedTime, checks it, then turns it into
// seconds by plain UTC arithmetic when a zone was given and by the C library's local rules when
// not. Printing goes the other way: floorDiv splits off the whole seconds and wallClockFromSeconds
// turns them into calendar fields.
constexpr qint64 kMicrosPerSecond = 1'000'000;

// What the parser reads: a wall-clock time with its fraction.
struct ParsedTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int micros = 0;
};

// Rounds toward negative infinity, where C++ division rounds toward zero. For -1 and 1000000 the
// quotient is 0 with remainder -1, so it is lowered to -1; the fraction left is then 999999, never
// negative. b must not be zero.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

qint64 utcSecondsFromWallClock(const ParsedTime& w) {
    using namespace std::chrono;
    // Needs a date that validate has passed. 1970-01-02T01:00:00 gives 1 * 86400 + 3600 = 90000.
    const sys_days days =
        year{w.year} / month{static_cast<unsigned>(w.month)} / day{static_cast<unsigned>(w.day)};
    return days.time_since_epoch().count() * qint64{86400} + w.hour * 3600 + w.minute * 60 +
           w.second;
}

qint64 localSecondsFromWallClock(const ParsedTime& w) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so 2025-03 is stored as 125 and 2.
    tm.tm_year = w.year - 1900;
    tm.tm_mon = w.month - 1;
    tm.tm_mday = w.day;
    tm.tm_hour = w.hour;
    tm.tm_min = w.minute;
    tm.tm_sec = w.second;
    tm.tm_isdst = -1;  // let the time zone rules decide
    return static_cast<qint64>(std::mktime(&tm));
}

Timestamp::WallClock wallClockFromSeconds(qint64 seconds, bool utc) {
    using namespace std::chrono;
    qint64 wallSeconds = seconds;
    if (!utc) {
        // The local offset at that instant from the C library's zone rules; Qt reads them
        // thread-safely on every platform.
        wallSeconds += QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).offsetFromUtc();
    }
    const sys_seconds at{std::chrono::seconds{wallSeconds}};
    // floor, not a truncating cast, keeps the time of day from going negative: second -1 falls on
    // 1969-12-31 at 23:59:59.
    const sys_days date = floor<days>(at);
    const year_month_day ymd{date};
    const hh_mm_ss time{at - date};
    return Timestamp::WallClock{int(ymd.year()),
                                static_cast<int>(unsigned(ymd.month())),
                                static_cast<int>(unsigned(ymd.day())),
                                static_cast<int>(time.hours().count()),
                                static_cast<int>(time.minutes().count()),
                                static_cast<int>(time.seconds().count())};
}

// One forward pass over the text. _pos is never reset, so an instance serves one parse, and it
// holds only a view, so the text must outlive it.
class Parser {
public:
    explicit Parser(std::string_view text) : _text(text) {}

    Timestamp parse() {
        ParsedTime w;
        w.year = digits(4);
        expect('-');
        w.month = digits(2);
        expect('-');
        w.day = digits(2);
        // A date alone is enough and leaves the time at midnight. Once a separator is read, hours
        // and minutes must follow.
        if (!atEnd() && (peek() == 'T' || peek() == 't' || peek() == ' ')) {
            ++_pos;
            w.hour = digits(2);
            expect(':');
            w.minute = digits(2);
            if (accept(':')) {
                w.second = digits(2);
                if (accept('.') || accept(',')) {
                    w.micros = fraction();
                }
            }
        }
        // Must come before the conversions: 2025-02-30 is refused here, while mktime would roll it
        // over to March 2.
        validate(w);

        // Empty means that no zone was given, which makes the result local; an offset of zero
        // makes it UTC.
        std::optional<int> offsetSeconds;
        if (accept('Z') || accept('z')) {
            offsetSeconds = 0;
        } else if (!atEnd() && (peek() == '+' || peek() == '-')) {
            const int sign = peek() == '-' ? -1 : 1;
            ++_pos;
            const int hours = digits(2);
            int minutes = 0;
            // Either the text ends after the hours or two minute digits follow, so +05, +0530 and
            // +05:30 pass but "+05:" fails.
            if (!atEnd()) {
                accept(':');
                minutes = digits(2);
            }
            if (hours > 23 || minutes > 59) {
                fail();
            }
            offsetSeconds = sign * (hours * 3600 + minutes * 60);
        }
        if (!atEnd()) {
            fail();
        }

        if (offsetSeconds) {
            // The offset is how far the wall clock runs ahead of UTC, so it is subtracted:
            // 10:00+02:00 becomes 08:00Z. The micros count forward from the second, before the
            // epoch too, and are simply added.
            const qint64 seconds = utcSecondsFromWallClock(w) - *offsetSeconds;
            return Timestamp::fromMicrosecondsSinceEpoch(seconds * kMicrosPerSecond + w.micros,
                                                         true);
        }
        const qint64 seconds = localSecondsFromWallClock(w);
        return Timestamp::fromMicrosecondsSinceEpoch(seconds * kMicrosPerSecond + w.micros, false);
    }

private:
    bool atEnd() const { return _pos >= _text.size(); }
    // Has no bounds check, so callers test atEnd first.
    char peek() const { return _text[_pos]; }

    [[noreturn]] void fail() const {
        throw FormatException("invalid date-time: \"" + std::string(_text) + "\"");
    }

    bool accept(char c) {
        if (!atEnd() && peek() == c) {
            ++_pos;
            return true;
        }
        return false;
    }

    void expect(char c) {
        if (!accept(c)) {
            fail();
        }
    }

    // Reads exactly count ASCII digits, with no sign or blanks, so the result is never negative.
    int digits(int count) {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            if (atEnd() || peek() < '0' || peek() > '9') {
                fail();
            }
            value = value * 10 + (peek() - '0');
            ++_pos;
        }
        return value;
    }

    // Up to six digits count; further digits are read and dropped.
    int fraction() {
        int value = 0;
        int count = 0;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            if (count < 6) {
                value = value * 10 + (peek() - '0');
            }
            ++count;
            ++_pos;
        }
        if (count == 0) {
            fail();
        }
        // Scales a short fraction up to microseconds: ".5" is read as 5 and becomes 500000.
        for (int i = count; i < 6; ++i) {
            value *= 10;
        }
        return value;
    }

    void validate(const ParsedTime& w) const {
        using namespace std::chrono;
        const year_month_day date{year{w.year}, month{static_cast<unsigned>(w.month)},
                                  day{static_cast<unsigned>(w.day)}};
        // Lower bounds need no check here, since digits gives no negative values and ok() refuses
        // month or day 0. A leap second written as 60 is refused.
        if (!date.ok() || w.hour > 23 || w.minute > 59 || w.second > 59) {
            fail();
        }
    }

    std::string_view _text;
    std::size_t _pos = 0;
};

}  // namespace

Timestamp Timestamp::nowLocal() {
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return Timestamp(micros.count(), false);
}

Timestamp Timestamp::nowUtc() {
    // Only the kind changes; the instant is the same count in both.
    return nowLocal().toUtc();
}

Timestamp Timestamp::parse(std::string_view text) {
    return Parser(text).parse();
}

Timestamp Timestamp::parse(const QString& text) {
    // Named so that the bytes live on while the parser reads them through the view.
    const QByteArray utf8 = text.toUtf8();
    return parse(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

Timestamp::WallClock Timestamp::wallClock() const {
    return wallClockFromSeconds(floorDiv(_micros, kMicrosPerSecond), _utc);
}

std::string Timestamp::toIsoString() const {
    const qint64 seconds = floorDiv(_micros, kMicrosPerSecond);
    const int micros = static_cast<int>(_micros - seconds * kMicrosPerSecond);
    const WallClock w = wallClockFromSeconds(seconds, _utc);

    char buffer[48];
    int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", w.year,
                               w.month, w.day, w.hour, w.minute, w.second, micros / 1000);
    // Milliseconds are always printed, the next three digits only when not all zero: 589000 gives
    // .589, 589793 gives .589793.
    if (micros % 1000 != 0) {
        length += std::snprintf(buffer + length, sizeof buffer - static_cast<std::size_t>(length),
                                "%03d", micros % 1000);
    }
    std::string result(buffer, static_cast<std::size_t>(length));
    if (_utc) {
        result += 'Z';
    }
    return result;
}

QString Timestamp::toString() const {
    return QString::fromStdString(toIsoString());
}

}  // namespace nimbral
