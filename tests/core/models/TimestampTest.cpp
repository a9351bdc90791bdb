// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/FormatException.h"
#include "core/models/LocalTimeZone.h"
#include "core/models/Timestamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include <unistd.h>

namespace nimbral {
namespace {

TEST(TimestampTest, RunsInAZoneWithDaylightSaving) {
    // Local/UTC mix-ups only show when local time is not UTC.
    const char* tz = std::getenv("TZ");
    ASSERT_NE(tz, nullptr);
    EXPECT_STRNE(tz, "UTC");
}

struct RoundTripCase {
    const char* text;
    bool utc;
};

class TimestampRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(TimestampRoundTrip, WritesWhatItReads) {
    const Timestamp time = Timestamp::parse(std::string_view(GetParam().text));
    EXPECT_EQ(time.isUtc(), GetParam().utc);
    EXPECT_EQ(time.toIsoString(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, TimestampRoundTrip,
    ::testing::Values(RoundTripCase{"2025-03-14T09:26:53.589", false},
                      RoundTripCase{"2025-03-14T09:26:53.589793", false},
                      RoundTripCase{"2025-03-15T18:00:01.000123", false},
                      RoundTripCase{"2025-07-01T23:59:59.999999", false},  // summer time
                      RoundTripCase{"1969-12-31T23:59:59.999", false},     // before the epoch
                      RoundTripCase{"2025-03-15T17:59:00.000Z", true},
                      RoundTripCase{"2025-03-01T08:00:00.250001Z", true},
                      RoundTripCase{"1970-01-01T00:00:00.000Z", true}));

TEST(TimestampTest, LocalTimesFollowTheZoneRules) {
    // Berlin is UTC+1 in winter and UTC+2 in summer.
    const Timestamp winter = Timestamp::parse(std::string_view("2025-01-10T12:00:00.000"));
    const Timestamp summer = Timestamp::parse(std::string_view("2025-07-10T12:00:00.000"));
    EXPECT_EQ(winter.toUtc().toIsoString(), "2025-01-10T11:00:00.000Z");
    EXPECT_EQ(summer.toUtc().toIsoString(), "2025-07-10T10:00:00.000Z");
    EXPECT_EQ(Timestamp::parse(std::string_view("2025-07-10T10:00:00Z")).toLocal().toIsoString(),
              "2025-07-10T12:00:00.000");
}

TEST(TimestampTest, EpochDefaultIsLocal) {
    const Timestamp epoch;
    EXPECT_FALSE(epoch.isUtc());
    EXPECT_EQ(epoch.microsecondsSinceEpoch(), 0);
    EXPECT_EQ(epoch.toIsoString(), "1970-01-01T01:00:00.000");
}

struct ParseCase {
    const char* text;
    const char* utc;
};

class TimestampParseForms : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TimestampParseForms, GivesTheInstant) {
    EXPECT_EQ(Timestamp::parse(std::string_view(GetParam().text)).toUtc().toIsoString(),
              GetParam().utc);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, TimestampParseForms,
    ::testing::Values(ParseCase{"2025-03-14T12:00:00+03:00", "2025-03-14T09:00:00.000Z"},
                      ParseCase{"2025-03-14T12:00:00-0130", "2025-03-14T13:30:00.000Z"},
                      ParseCase{"2025-03-14T12:00:00+03", "2025-03-14T09:00:00.000Z"},
                      ParseCase{"2025-03-14 12:00Z", "2025-03-14T12:00:00.000Z"},
                      ParseCase{"2025-03-14T12:00:00.1234567Z", "2025-03-14T12:00:00.123456Z"},
                      ParseCase{"2025-03-14T12:00:00.5Z", "2025-03-14T12:00:00.500Z"},
                      ParseCase{"2025-03-14", "2025-03-13T23:00:00.000Z"}));

class TimestampRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(TimestampRejects, WithAFormatError) {
    EXPECT_THROW(Timestamp::parse(std::string_view(GetParam())), FormatException);
}

INSTANTIATE_TEST_SUITE_P(Invalid, TimestampRejects,
                         ::testing::Values("", "yesterday", "2025-13-01T00:00:00",
                                           "2025-02-30T00:00:00", "2025-03-14T24:00:00",
                                           "2025-03-14T12:00:00.", "2025-03-14T12:00:00Zjunk",
                                           "2025-3-14T12:00:00", "2025-03-14T12:00:00+25:00"));

TEST(TimestampTest, ComparesByInstant) {
    const Timestamp utc = Timestamp::parse(std::string_view("2025-01-10T11:00:00Z"));
    const Timestamp local = Timestamp::parse(std::string_view("2025-01-10T12:00:00"));
    EXPECT_TRUE(utc.isAtSameMomentAs(local));
    EXPECT_NE(utc, local);  // same instant, different kind
    EXPECT_TRUE(local.isBefore(Timestamp::parse(std::string_view("2025-01-10T11:00:00.000001Z"))));
}

// Pinning the zone rules keeps a zone that was set, and otherwise names the system's own file, so
// that a local time still means the instant it meant before.
TEST(LocalTimeZoneTest, PinningKeepsASetZoneAndTheSystemsRules) {
    const char* const saved = std::getenv("TZ");
    const std::string savedZone = saved != nullptr ? saved : "";
    const bool systemFile = access("/etc/localtime", R_OK) == 0;
    const struct {
        const char* zone;  // nullptr: not set
        const char* pinned;
    } cases[] = {
        {nullptr, systemFile ? ":/etc/localtime" : nullptr},
        {"Europe/Berlin", "Europe/Berlin"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone != nullptr ? c.zone : "(not set)");
        if (c.zone != nullptr) {
            setenv("TZ", c.zone, 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        const std::string_view text = "2026-07-01T12:30:00";
        const qint64 before = Timestamp::parse(text).microsecondsSinceEpoch();
        pinLocalTimeZoneRules();
        const char* const now = std::getenv("TZ");
        EXPECT_EQ(now != nullptr ? std::optional<std::string>(now) : std::nullopt,
                  c.pinned != nullptr ? std::optional<std::string>(c.pinned) : std::nullopt);
        EXPECT_EQ(Timestamp::parse(text).microsecondsSinceEpoch(), before);
    }
    if (saved != nullptr) {
        setenv("TZ", savedZone.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

}  // namespace
}  // namespace nimbral
