// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsTestSupport.h"
#include "app/settings/BiometricSettingsPane.h"

#include <QPointer>

namespace nimbral::test {
namespace {

constexpr const char* reason = "Подтвердите биометрию для менеджера паролей";

using BiometricSettingsTest = SettingsTest;

struct FirstReadCase {
    const char* name;
    BiometricAvailability availability;
    bool package;
    bool packageUnreadable;
    const char* status;
    bool switchOn;
    bool switchReacts;
};

TEST_F(BiometricSettingsTest, TheFirstReadSettlesOnTheAvailabilityAndTheStoredPackage) {
    const FirstReadCase cases[] = {
        {"available", BiometricAvailability::available, false, false, "Биометрия доступна", false,
         true},
        {"no biometrics", BiometricAvailability::unavailable, false, false, "Биометрия недоступна",
         false, false},
        {"none enrolled", BiometricAvailability::notEnrolled, false, false,
         "Биометрия не настроена", false, false},
        {"locked out", BiometricAvailability::lockedOut, false, false, "Биометрия заблокирована",
         false, false},
        // Set up earlier, biometrics gone since: it can still be switched off.
        {"package, biometrics gone", BiometricAvailability::unavailable, true, false,
         "Биометрия недоступна", true, true},
        {"package, available", BiometricAvailability::available, true, false, "Биометрия доступна",
         true, true},
        // A store that cannot be read holds no package.
        {"store unreadable", BiometricAvailability::available, true, true, "Биометрия доступна",
         false, true},
    };
    open(vaultWith({}));
    for (const FirstReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        biometrics.current = c.availability;
        settingsBackend.package = c.package;
        settingsBackend.packageUnreadable = c.packageUnreadable;
        BiometricSettingsPane pane(settingsBackend, biometrics);
        // Until the reads end: checking, busy, the switch off and still.
        EXPECT_EQ(pane.statusText(), "Проверка биометрии");
        EXPECT_TRUE(pane.busy());
        EXPECT_FALSE(pane.switchEnabled());

        QCoro::waitFor(pane.load());
        EXPECT_EQ(pane.availability(), c.availability);
        EXPECT_EQ(pane.statusText(), c.status);
        EXPECT_FALSE(pane.busy());
        EXPECT_EQ(pane.enabled(), c.switchOn);
        EXPECT_EQ(pane.switchEnabled(), c.switchReacts);
    }
}

TEST_F(BiometricSettingsTest, TheNoteSaysWhenTheDevicePinCanStandIn) {
    struct Case {
        bool devicePin;
        const char* note;
    };
    const Case cases[] = {
        {false, ""},
        {true, "Windows Hello примет и PIN-код этого устройства: вход не только по биометрии."},
    };
    open(vaultWith({}));
    for (const Case& c : cases) {
        biometrics.devicePin = c.devicePin;
        BiometricSettingsPane pane(settingsBackend, biometrics);
        EXPECT_EQ(pane.note(), c.note) << c.devicePin;
        // Whatever the availability turns out to be.
        QCoro::waitFor(pane.load());
        EXPECT_EQ(pane.note(), c.note) << c.devicePin;
    }
}

TEST_F(BiometricSettingsTest, WithoutBiometricsTheSwitchIgnoresClicks) {
    open(vaultWith({}));
    biometrics.current = BiometricAvailability::unavailable;
    BiometricSettingsPane& pane = *openDialog().biometric();
    ASSERT_TRUE(eventually([&] { return !pane.busy(); }));
    pane.toggle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(biometrics.prompts.isEmpty());
    EXPECT_FALSE(pane.enabled());
    EXPECT_EQ(pane.statusText(), "Биометрия недоступна");
}

TEST_F(BiometricSettingsTest, AStoredPackageCanBeSwitchedOffAfterBiometricsWentAway) {
    open(vaultWith({}));
    biometrics.current = BiometricAvailability::unavailable;
    settingsBackend.package = true;
    BiometricSettingsPane& pane = *openDialog().biometric();
    ASSERT_TRUE(eventually([&] { return !pane.busy(); }));
    ASSERT_TRUE(pane.enabled());

    pane.toggle();
    ASSERT_TRUE(eventually([&] { return !pane.enabled(); }));
    // Switching off asks no prompt.
    EXPECT_TRUE(biometrics.prompts.isEmpty());
    EXPECT_EQ(log, QStringList({"disable"}));
    EXPECT_FALSE(settingsBackend.package);
    EXPECT_EQ(pane.statusText(), "Вход по биометрии выключен");
    // Off, and with no biometrics it cannot come back on.
    EXPECT_FALSE(pane.switchEnabled());
}

TEST_F(BiometricSettingsTest, AFailingSwitchOffLeavesThePaneAsItWas) {
    open(vaultWith({}));
    biometrics.current = BiometricAvailability::available;
    settingsBackend.package = true;
    settingsBackend.disableFails = true;
    BiometricSettingsPane& pane = *openDialog().biometric();
    ASSERT_TRUE(eventually([&] { return !pane.busy(); }));
    QCoro::waitFor(pane.switchOff());
    EXPECT_EQ(log, QStringList({"disable"}));
    EXPECT_TRUE(pane.enabled());
    EXPECT_EQ(pane.statusText(), "Биометрия доступна");
}

struct PromptCase {
    const char* name;
    bool passed;
    bool enableFails;
    QStringList log;
    bool enabled;
    const char* status;
};

TEST_F(BiometricSettingsTest, SwitchingOnShowsThePromptAndStoresThePackageOnlyWhenItPassed) {
    const PromptCase cases[] = {
        {"passed", true, false, {"enable"}, true, "Вход по биометрии готов"},
        {"cancelled", false, false, {}, false, "Проверка биометрии не прошла"},
        // A passed prompt, but the core holds no vault key to package.
        {"enable fails", true, true, {"enable"}, false, "Сначала откройте vault мастер-паролем"},
    };
    open(vaultWith({}));
    biometrics.current = BiometricAvailability::available;
    for (const PromptCase& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        biometrics.prompts.clear();
        settingsBackend.package = false;
        settingsBackend.enableFails = c.enableFails;
        BiometricSettingsPane& pane = *openDialog().biometric();
        ASSERT_TRUE(eventually([&] { return !pane.busy(); }));

        pane.toggle();
        ASSERT_EQ(biometrics.prompts, QStringList({reason}));
        // While the prompt is open: busy, no status of its own, the switch still.
        EXPECT_TRUE(pane.busy());
        EXPECT_EQ(pane.statusText(), "Проверка биометрии");
        EXPECT_FALSE(pane.switchEnabled());
        pane.toggle();
        EXPECT_EQ(biometrics.prompts.size(), 1);

        biometrics.answer(c.passed);
        ASSERT_TRUE(eventually([&] { return !pane.busy(); }));
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(settingsBackend.package, c.passed && !c.enableFails);
        EXPECT_EQ(pane.enabled(), c.enabled);
        EXPECT_EQ(pane.statusText(), c.status);
        EXPECT_TRUE(pane.switchEnabled());
        closeDialog();
    }
}

TEST_F(BiometricSettingsTest, ClosingTheDialogDuringThePromptSetsNothingUpEvenWhenItPasses) {
    open(vaultWith({}));
    biometrics.current = BiometricAvailability::available;
    QPointer<BiometricSettingsPane> pane = openDialog().biometric();
    ASSERT_TRUE(eventually([&] { return !pane->busy(); }));
    pane->toggle();
    ASSERT_EQ(biometrics.openPrompts, 1);

    closeDialog();
    EXPECT_TRUE(pane.isNull());
    biometrics.answer(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(biometrics.openPrompts, 0);
    EXPECT_FALSE(settingsBackend.package);
    EXPECT_EQ(count("enable"), 0);

    // The next opening reads the state anew: still off.
    BiometricSettingsPane& reopened = *openDialog().biometric();
    ASSERT_TRUE(eventually([&] { return !reopened.busy(); }));
    EXPECT_FALSE(reopened.enabled());
    EXPECT_EQ(reopened.statusText(), "Биометрия доступна");
}

TEST_F(BiometricSettingsTest, SwitchingOnBeforeTheFirstReadReadsTheAvailabilityAndStopsThere) {
    open(vaultWith({}));
    biometrics.current = BiometricAvailability::notEnrolled;
    BiometricSettingsPane pane(settingsBackend, biometrics);
    QCoro::waitFor(pane.switchOn());
    EXPECT_EQ(biometrics.availabilityReads, 1);
    EXPECT_TRUE(biometrics.prompts.isEmpty());
    EXPECT_EQ(pane.availability(), BiometricAvailability::notEnrolled);
    EXPECT_EQ(pane.statusText(), "Биометрия не настроена");
    // Nothing else changes: the pane is still waiting for its first read.
    EXPECT_TRUE(pane.busy());
    EXPECT_FALSE(pane.enabled());
}

}  // namespace
}  // namespace nimbral::test
