// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The app's choice of automatic lock: what it starts with, what it reads back from the app's
// settings, and what the idle time of each choice is.
#include "app/settings/AutoLockPreference.h"
#include "app/settings/AutoLockStore.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureKeyValueStore.h"
#include "core/worker/VaultWorker.h"

#include <QCoro/QCoroSignal>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;

namespace nimbral {
namespace {

// A store answered in advance; a read waits while `holdRead` is set.
class ScriptedAutoLockStore final : public QObject, public AutoLockStore {
    Q_OBJECT

public:
    std::optional<QString> stored;
    bool readFails = false;
    bool writeFails = false;
    bool holdRead = false;
    QStringList written;

    QCoro::Task<std::optional<QString>> read() override {
        if (holdRead) {
            QCoro::Task<> held = waitForRelease();
            co_await std::move(held);
        }
        if (readFails) {
            throw SecureStorageException("no Secret Service");
        }
        co_return stored;
    }
    QCoro::Task<> write(QString text) override {
        if (writeFails) {
            throw SecureStorageException("no Secret Service");
        }
        written.append(text);
        co_return;
    }
    void release() { Q_EMIT released(); }

Q_SIGNALS:
    void released();

private:
    QCoro::Task<> waitForRelease() {
        auto released = qCoro(this, &ScriptedAutoLockStore::released);
        co_await released;
    }
};

// Runs the preference's load to its end.
void load(AutoLockPreference& preference) {
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<> task = preference.load();
        co_await std::move(task);
        done = true;
    };
    QCoro::Task<> running = run();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

TEST(AutoLockPreferenceTest, TheStoredChoiceIsReadAndAnythingElseLeavesFifteenMinutes) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        bool readFails;
        AutoLockChoice expected;
    };
    const Case cases[] = {
        {"5m", QStringLiteral("5m"), false, AutoLockChoice::FiveMinutes},
        {"15m", QStringLiteral("15m"), false, AutoLockChoice::FifteenMinutes},
        {"1h", QStringLiteral("1h"), false, AutoLockChoice::OneHour},
        {"never", QStringLiteral("never"), false, AutoLockChoice::Never},
        {"nothing stored", std::nullopt, false, AutoLockChoice::FifteenMinutes},
        {"unknown text", QStringLiteral("2h"), false, AutoLockChoice::FifteenMinutes},
        {"unreadable store", QStringLiteral("1h"), true, AutoLockChoice::FifteenMinutes},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ScriptedAutoLockStore store;
        store.stored = row.stored;
        store.readFails = row.readFails;
        AutoLockPreference preference(store);
        EXPECT_EQ(preference.choice(), AutoLockChoice::FifteenMinutes);
        load(preference);
        EXPECT_EQ(preference.choice(), row.expected);
        EXPECT_TRUE(store.written.isEmpty());
    }
}

TEST(AutoLockPreferenceTest, AChoiceMadeWhileTheStoredOneIsReadWins) {
    ScriptedAutoLockStore store;
    store.stored = QStringLiteral("1h");
    store.holdRead = true;
    AutoLockPreference preference(store);
    bool done = false;
    const auto run = [&]() -> QCoro::Task<> {
        QCoro::Task<> task = preference.load();
        co_await std::move(task);
        done = true;
    };
    QCoro::Task<> running = run();
    preference.choose(3);
    store.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_EQ(preference.choice(), AutoLockChoice::Never);
    EXPECT_EQ(store.written, QStringList({"never"}));
}

TEST(AutoLockPreferenceTest, AChoiceTheStoreRefusesHoldsForTheRun) {
    ScriptedAutoLockStore store;
    store.writeFails = true;
    AutoLockPreference preference(store);
    preference.choose(AutoLockChoice::FiveMinutes);
    QCoreApplication::processEvents();
    EXPECT_EQ(preference.choice(), AutoLockChoice::FiveMinutes);
    // An index that names no choice changes nothing.
    preference.choose(4);
    preference.choose(-1);
    EXPECT_EQ(preference.choice(), AutoLockChoice::FiveMinutes);
}

TEST(AutoLockPreferenceTest, TheChoiceIsKeptInTheAppsSettingsAndReadByTheNextRun) {
    InMemorySecureKeyValueStore secureStore;
    VaultWorker worker;
    SecureAutoLockStore store(worker, secureStore);
    {
        AutoLockPreference first(store);
        first.choose(2);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return secureStore.read(QStringLiteral("qb.autoLock")).has_value(); }, 20000));
    }
    EXPECT_EQ(secureStore.read(QStringLiteral("qb.autoLock")), QStringLiteral("1h"));
    AutoLockPreference next(store);
    load(next);
    EXPECT_EQ(next.choice(), AutoLockChoice::OneHour);
    EXPECT_EQ(next.choiceIndex(), 2);
}

TEST(AutoLockPreferenceTest, EachChoiceHasItsLabelAndIdleTime) {
    AppDurations durations;
    durations.autoLockShort = 5ms;
    durations.autoLockDefault = 15ms;
    durations.autoLockLong = 60ms;
    EXPECT_EQ(AutoLockPreference::labels(),
              QStringList({"5 минут", "15 минут", "1 час", "Никогда"}));
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::FiveMinutes, durations), 5ms);
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::FifteenMinutes, durations), 15ms);
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::OneHour, durations), 60ms);
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::Never, durations), std::nullopt);
    // The production values.
    const AppDurations production;
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::FiveMinutes, production), 5min);
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::FifteenMinutes, production), 15min);
    EXPECT_EQ(AutoLockPreference::idleLimit(AutoLockChoice::OneHour, production), 1h);
}

}  // namespace
}  // namespace nimbral

#include "AutoLockPreferenceTest.moc"
