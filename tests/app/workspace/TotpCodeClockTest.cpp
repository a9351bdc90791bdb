// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/TotpCodeClock.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>

namespace nimbral::test {
namespace {

using namespace std::chrono_literals;

// RFC 6238's SHA-1 seed in Base32.
const QString seed = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

// A clock the test moves, that counts its readings.
struct SetClock {
    qint64 micros = 0;
    int readings = 0;
    Clock clock() {
        return [this] {
            ++readings;
            return Timestamp::fromMicrosecondsSinceEpoch(micros, true);
        };
    }
};

TEST(TotpCodeClockTest, TheCodeOfALineAtATime) {
    TotpCodeClock clock;
    struct Case {
        QString line;
        double at;
        QString code;  // "" for a line without a key
        int secondsLeft;
        int period;
    };
    const Case cases[] = {
        {"totp: " + seed, 59, "287082", 1, 30},
        {"totp: " + seed, 1111111109, "081804", 1, 30},
        {"otpauth://totp/x?secret=" + seed + "&digits=8", 1111111111, "14050471", 29, 30},
        // Fractions of a second count as the second they are in.
        {"otpauth://totp/x?secret=" + seed + "&digits=8", 1111111109.9, "07081804", 1, 30},
        {"otpauth://totp/x?secret=" + seed + "&period=60", 1111111109, "", 31, 60},
        {"логин: ivan", 59, "", 0, 0},
        {"totp: 1234", 59, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QVariantMap code = clock.codeOf(c.line, c.at);
        if (c.period == 0) {
            EXPECT_TRUE(code.isEmpty());
            continue;
        }
        if (!c.code.isEmpty()) {
            EXPECT_EQ(code.value("code").toString(), c.code);
            EXPECT_EQ(code.value("groupedCode").toString(),
                      c.code.left(c.code.size() / 2) + " " + c.code.mid(c.code.size() / 2));
        } else {
            EXPECT_EQ(code.value("code").toString().size(), 6);
        }
        EXPECT_EQ(code.value("secondsLeft").toInt(), c.secondsLeft);
        EXPECT_EQ(code.value("period").toInt(), c.period);
    }
}

TEST(TotpCodeClockTest, RunsWhileHeldAndReadsTheClockOnlyThen) {
    SetClock time{.micros = 1111111109'000000};
    TotpCodeClock clock;
    QSignalSpy running(&clock, &TotpCodeClock::runningChanged);
    QSignalSpy ticked(&clock, &TotpCodeClock::ticked);
    clock.setClock(time.clock(), 2ms);
    EXPECT_EQ(time.readings, 0);
    EXPECT_FALSE(clock.running());

    // The first hold reads at once; more holds change nothing until the last one goes.
    clock.hold();
    EXPECT_EQ(clock.nowSeconds(), 1111111109.0);
    EXPECT_EQ(ticked.count(), 1);
    clock.hold();
    EXPECT_EQ(running.count(), 1);
    EXPECT_TRUE(clock.running());

    // A tick only when the second changed.
    const int readBefore = time.readings;
    ASSERT_TRUE(QTest::qWaitFor([&] { return time.readings > readBefore + 2; }));
    EXPECT_EQ(ticked.count(), 1);
    time.micros = 1111111110'250000;
    ASSERT_TRUE(ticked.wait(5000));
    EXPECT_EQ(clock.nowSeconds(), 1111111110.0);

    clock.release();
    EXPECT_TRUE(clock.running());
    clock.release();
    EXPECT_FALSE(clock.running());
    EXPECT_EQ(running.count(), 2);
    // One release too many changes nothing.
    clock.release();
    EXPECT_EQ(running.count(), 2);

    // No reading while nobody holds it: a later timer of several ticks finds none made.
    const int readAtRelease = time.readings;
    QTimer later;
    later.setSingleShot(true);
    QSignalSpy laterDone(&later, &QTimer::timeout);
    later.start(20ms);
    ASSERT_TRUE(laterDone.wait(5000));
    EXPECT_EQ(time.readings, readAtRelease);
}

TEST(TotpCodeClockTest, ReadsAgainOnTheNextSecondNotAfterAWholeTick) {
    // Just before a second ends, with an hour between readings: the next reading still comes
    // on the second, so a code is never shown past its period.
    SetClock time{.micros = 1111111109'990000};
    TotpCodeClock clock;
    clock.setClock(time.clock(), std::chrono::hours(1));
    clock.hold();
    EXPECT_EQ(clock.nowSeconds(), 1111111109.0);
    QSignalSpy ticked(&clock, &TotpCodeClock::ticked);
    time.micros = 1111111110'000000;
    ASSERT_TRUE(ticked.wait(5000));
    EXPECT_EQ(clock.nowSeconds(), 1111111110.0);
    EXPECT_EQ(clock.codeOf("totp: " + seed, clock.nowSeconds()).value("secondsLeft"), 30);
}

}  // namespace
}  // namespace nimbral::test
