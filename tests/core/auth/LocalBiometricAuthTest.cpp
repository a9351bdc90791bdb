// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/auth/LocalBiometricAuth.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace nimbral {
namespace {

using namespace std::chrono_literals;

// One answer of the fake platform: a value, or a failure to throw.
template <typename T>
struct Answer {
    std::optional<T> value;
    bool throwsNonStandard = false;

    static Answer of(T v) { return {std::move(v), false}; }
    static Answer failure() { return {std::nullopt, false}; }
    static Answer oddFailure() { return {std::nullopt, true}; }

    T get() const {
        if (throwsNonStandard) {
            throw 42;
        }
        if (!value) {
            throw LocalAuthenticationException("PlatformError");
        }
        return *value;
    }
};

class FakePlatform final : public LocalAuthenticationPlatform {
public:
    Answer<bool> canCheck = Answer<bool>::of(true);
    Answer<bool> supported = Answer<bool>::of(true);
    Answer<QList<BiometricKind>> enrolled = Answer<QList<BiometricKind>>::of({});
    Answer<bool> authenticated = Answer<bool>::of(true);
    bool devicePin = false;

    std::vector<std::string> calls;
    QString reason;
    std::optional<LocalAuthenticationOptions> options;

    QCoro::Task<bool> canCheckBiometrics() override {
        calls.push_back("canCheckBiometrics");
        // A real suspension, as the platform's answers arrive later.
        auto answerLater = QCoro::sleepFor(0ms);
        co_await std::move(answerLater);
        co_return canCheck.get();
    }
    QCoro::Task<bool> isDeviceSupported() override {
        calls.push_back("isDeviceSupported");
        co_return supported.get();
    }
    QCoro::Task<QList<BiometricKind>> enrolledBiometrics() override {
        calls.push_back("enrolledBiometrics");
        co_return enrolled.get();
    }
    QCoro::Task<bool> authenticate(QString r, LocalAuthenticationOptions o) override {
        calls.push_back("authenticate");
        reason = r;
        options = o;
        auto answerLater = QCoro::sleepFor(0ms);
        co_await std::move(answerLater);
        co_return authenticated.get();
    }
    bool acceptsDevicePin() const override { return devicePin; }
};

// LocalBiometricAuth owns its platform; the test keeps a pointer to look at it.
struct Subject {
    FakePlatform* platform;
    LocalBiometricAuth auth;

    explicit Subject(std::unique_ptr<FakePlatform> fake)
        : platform(fake.get()), auth(std::move(fake)) {}
};

using Kinds = QList<BiometricKind>;
using Calls = std::vector<std::string>;

struct AvailabilityCase {
    const char* name;
    Answer<bool> canCheck;
    Answer<bool> supported;
    Answer<Kinds> enrolled;
    BiometricAvailability expected;
    Calls calls;
};

TEST(LocalBiometricAuthTest, AvailabilityMapsEveryPlatformAnswer) {
    using A = BiometricAvailability;
    const Calls all = {"canCheckBiometrics", "isDeviceSupported", "enrolledBiometrics"};
    const Calls noList = {"canCheckBiometrics", "isDeviceSupported"};
    const Answer<bool> yes = Answer<bool>::of(true);
    const Answer<bool> no = Answer<bool>::of(false);
    const Answer<Kinds> fingerprint = Answer<Kinds>::of({BiometricKind::fingerprint});
    const Answer<Kinds> none = Answer<Kinds>::of({});

    const AvailabilityCase cases[] = {
        {"enrolled", yes, yes, fingerprint, A::available, all},
        {"several kinds", yes, yes, Answer<Kinds>::of({BiometricKind::face, BiometricKind::weak}),
         A::available, all},
        {"none enrolled", yes, yes, none, A::notEnrolled, all},
        {"can check but not supported", yes, no, fingerprint, A::unavailable, noList},
        {"supported but cannot check", no, yes, fingerprint, A::unavailable, noList},
        {"neither", no, no, fingerprint, A::unavailable, noList},
        {"check fails",
         Answer<bool>::failure(),
         yes,
         fingerprint,
         A::unavailable,
         {"canCheckBiometrics"}},
        {"support query fails", yes, Answer<bool>::failure(), fingerprint, A::unavailable, noList},
        {"listing fails", yes, yes, Answer<Kinds>::failure(), A::unavailable, all},
        {"listing fails oddly", yes, yes, Answer<Kinds>::oddFailure(), A::unavailable, all},
    };
    for (const AvailabilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakePlatform>();
        fake->canCheck = c.canCheck;
        fake->supported = c.supported;
        fake->enrolled = c.enrolled;
        Subject subject(std::move(fake));
        EXPECT_EQ(QCoro::waitFor(subject.auth.availability()), c.expected);
        EXPECT_EQ(subject.platform->calls, c.calls);
    }
}

TEST(LocalBiometricAuthTest, AuthenticateAsksForAStrictBiometricPromptAndNeverThrows) {
    struct Case {
        const char* name;
        Answer<bool> answer;
        bool success;
    };
    const Case cases[] = {
        {"passed", Answer<bool>::of(true), true},
        {"not passed", Answer<bool>::of(false), false},
        {"platform error", Answer<bool>::failure(), false},
        {"odd platform error", Answer<bool>::oddFailure(), false},
    };
    const QString reason = QStringLiteral("Разблокировать менеджер паролей");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_unique<FakePlatform>();
        fake->authenticated = c.answer;
        Subject subject(std::move(fake));

        const BiometricAuthResult result = QCoro::waitFor(subject.auth.authenticate(reason));
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(subject.platform->calls, Calls{"authenticate"});
        EXPECT_EQ(subject.platform->reason, reason);
        ASSERT_TRUE(subject.platform->options.has_value());
        EXPECT_TRUE(subject.platform->options->biometricOnly);
        EXPECT_TRUE(subject.platform->options->stickyAuth);
        EXPECT_TRUE(subject.platform->options->sensitiveTransaction);
        EXPECT_FALSE(subject.platform->options->useErrorDialogs);
    }
}

TEST(LocalBiometricAuthTest, SaysWhetherThePlatformsPromptTakesTheDevicePin) {
    for (const bool devicePin : {false, true}) {
        auto platform = std::make_unique<FakePlatform>();
        platform->devicePin = devicePin;
        const Subject subject(std::move(platform));
        EXPECT_EQ(subject.auth.acceptsDevicePin(), devicePin);
    }
}

}  // namespace
}  // namespace nimbral
