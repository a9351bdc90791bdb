// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/AccessMessages.h"
#include "app/access/QmlAccessDialogs.h"
#include "app/access/VaultSessionGate.h"
#include "app/shell/QuillboxApp.h"
#include "core/crypto/SodiumLibrary.h"
#include "support/fakes/FakeVaultAccessBackend.h"
#include "support/gui/AppFixture.h"
#include "support/gui/WindowFixture.h"

#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QFont>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace nimbral::test {
namespace {

int fontPixelSize(QQuickItem& item) {
    return item.property("font").value<QFont>().pixelSize();
}

// Strong enough to be created without a question.
const QString strongPassword = QStringLiteral("kT9#vQ2!mZ7@xL4$");

bool masked(QQuickItem& field) {
    // TextInput.Password
    return field.property("echoMode").toInt() == 2;
}

// The whole app as the window program starts it.
class AppWindowTest : public AppFixture {};

// The session gate's view alone, over a scripted vault core.
class GateWindowTest : public WindowFixture {
protected:
    void showGate(bool hasVault, QSize size, bool hasPackage = false) {
        backend.hasVault = hasVault;
        backend.hasPackage = hasPackage;
        _gate = std::make_unique<VaultSessionGate>(backend, dialogs);
        _gate->start();
        ASSERT_TRUE(waitUntil([&] { return !_gate->loading(); }));
        backend.calls.clear();
        showWindow(QStringLiteral("SessionGateView"),
                   {{QStringLiteral("gate"), QVariant::fromValue(_gate.get())},
                    {QStringLiteral("dialogs"), QVariant::fromValue(&dialogs)}},
                   size);
    }
    void TearDown() override {
        // Held flows end before the gate goes, so that no coroutine is left waiting.
        backend.releaseAll();
        backend.holdPackage = false;
        backend.releasePackage();
        closeWindow();
        _gate.reset();
    }

    VaultSessionGate& gate() { return *_gate; }

    FakeVaultAccessBackend backend;
    QmlAccessDialogs dialogs;

private:
    std::unique_ptr<VaultSessionGate> _gate;
};

// --- The whole app ---------------------------------------------------------------------------

TEST_F(AppWindowTest, TheWaitingFrameShowsOnlyAProgressIndicatorUnderTheAppTitle) {
    startApp({.sodiumLibraryName = SodiumLibrary::defaultName()});
    EXPECT_TRUE(startedWithWaitingFrame());
    EXPECT_EQ(window().title(), "Nimbral");
    // The access screen replaces the waiting frame once the crypto has loaded.
    item("masterPasswordField");
    EXPECT_TRUE(bootstrap().ready());
    EXPECT_EQ(findVisibleItem(window(), "waitingIndicator"), nullptr);
}

TEST_F(AppWindowTest, CreateOpensTheVaultAndLockReturnsToAnEmptyOpenMode) {
    startApp({.sodiumLibraryName = SodiumLibrary::defaultName()});
    EXPECT_EQ(text(item("accessHeading")), "Создать vault");
    submitNewVault("пароль-1234", "my long recovery key");

    QQuickItem& lock = item("lockButton");
    item("workspaceLogo");
    saveScreenshot(window(), "workspace-placeholder");
    click(window(), lock);

    EXPECT_EQ(text(item("accessHeading")), "Открыть vault");
    EXPECT_EQ(text(item("masterPasswordField")), "");
    EXPECT_EQ(findVisibleItem(window(), "recoveryKeyField"), nullptr);
    EXPECT_EQ(findVisibleItem(window(), "masterPasswordConfirmationField"), nullptr);
    EXPECT_EQ(findVisibleItem(window(), "passwordStrengthBar"), nullptr);
    EXPECT_EQ(findVisibleItem(window(), "errorBox"), nullptr);
    EXPECT_NE(findVisibleItem(window(), "recoverButton"), nullptr);
    EXPECT_EQ(findVisibleItem(window(), "biometricButton"), nullptr);
    EXPECT_FALSE(bootstrap().app()->gate()->hasErrorText());

    // The same password opens it again, by Enter.
    typeInto(window(), item("masterPasswordField"), "пароль-1234");
    QTest::keyClick(&window(), Qt::Key_Return);
    item("lockButton");
}

TEST_F(AppWindowTest, AWrongPasswordShowsTheGenericLineAndKeepsTheText) {
    startApp({.sodiumLibraryName = SodiumLibrary::defaultName()});
    submitNewVault("right password");
    click(window(), item("lockButton"));

    typeInto(window(), item("masterPasswordField"), "wrong password");
    QTest::keyClick(&window(), Qt::Key_Return);
    QQuickItem& error = item("errorLabel");
    EXPECT_EQ(text(error), QString::fromUtf16(accessmessages::vaultActionFailed));
    EXPECT_EQ(text(item("masterPasswordField")), "wrong password");
    EXPECT_EQ(findVisibleItem(window(), "lockButton"), nullptr);
    saveScreenshot(window(), "access-open-error");
}

// The recovery key is a secret like any vault value: it leaves the clipboard again.
TEST_F(AppWindowTest, TheCopiedRecoveryKeyGoesThroughTheClipboardGuardAndIsClearedAgain) {
    AppDurations durations;
    durations.clipboardClear = std::chrono::milliseconds(200);
    startApp({.sodiumLibraryName = SodiumLibrary::defaultName(), .durations = durations});
    QClipboard& clipboard = *QGuiApplication::clipboard();
    clipboard.setText(QStringLiteral("copied before"));
    click(window(), item("generateRecoveryKeyButton"));
    const QString key = text(item("recoveryKeyField"));
    click(window(), item("copyRecoveryKeyButton"));
    EXPECT_EQ(clipboard.text(), key);
    EXPECT_EQ(text(item("noticeText")), QString::fromUtf16(accessmessages::recoveryKeyCopied));
    EXPECT_TRUE(waitUntil([&] { return clipboard.text().isEmpty(); }));
}

TEST_F(AppWindowTest, WithoutLoadableLibsodiumCreateAsksForTheCryptoAdapter) {
    startApp({.sodiumLibraryName = QStringLiteral("libsodium-that-is-not-installed.so.0")});
    EXPECT_EQ(text(item("accessHeading")), "Создать vault");
    submitNewVault("valid password");
    EXPECT_EQ(text(item("errorLabel")), "Для работы vault нужен production crypto adapter.");
    EXPECT_EQ(findVisibleItem(window(), "lockButton"), nullptr);
    saveScreenshot(window(), "access-create-no-crypto");
}

// --- The gate's view over a scripted core ------------------------------------------------------

struct LayoutCase {
    const char* name;
    QSize size;
    bool compact;
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name << ' ' << c.size.width() << 'x' << c.size.height();
}

class AccessLayoutGuiTest : public GateWindowTest,
                            public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(AccessLayoutGuiTest, BothModesUseTheSizesOfTheLayoutMode) {
    const LayoutCase c = GetParam();
    for (const bool openMode : {false, true}) {
        showGate(openMode, c.size, /*hasPackage=*/true);
        QQuickItem& card = item("accessCard");
        QQuickItem& logo = item("accessLogo");
        QQuickItem& heading = item("accessHeading");
        EXPECT_EQ(text(heading), openMode ? "Открыть vault" : "Создать vault");
        if (c.compact) {
            EXPECT_LE(card.width(), 430);
            EXPECT_EQ(QSizeF(logo.width(), logo.height()), QSizeF(260, 60));
            EXPECT_EQ(fontPixelSize(heading), 27);
        } else {
            EXPECT_EQ(card.width(), 686);
            EXPECT_EQ(QSizeF(logo.width(), logo.height()), QSizeF(390, 82));
            EXPECT_EQ(fontPixelSize(heading), 32);
        }
        EXPECT_EQ(item("masterPasswordField").height(), 66);
        EXPECT_EQ(item("mainButton").height(), 58);
        if (openMode) {
            EXPECT_EQ(item("biometricButton").height(), 50);
            item("accessDivider");
            item("recoverButton");
            EXPECT_EQ(findVisibleItem(window(), "downloadButton"), nullptr);
        } else {
            EXPECT_EQ(item("masterPasswordConfirmationField").height(), 66);
            item("downloadButton");
            EXPECT_EQ(findVisibleItem(window(), "accessDivider"), nullptr);
            EXPECT_EQ(findVisibleItem(window(), "recoverButton"), nullptr);
        }
        saveScreenshot(window(), QStringLiteral("access-%1-%2-%3x%4")
                                     .arg(openMode ? "open" : "create", c.name)
                                     .arg(c.size.width())
                                     .arg(c.size.height()));
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AccessLayoutGuiTest,
                         ::testing::Values(LayoutCase{"compact", QSize(600, 900), true},
                                           LayoutCase{"compact", QSize(800, 700), true},
                                           LayoutCase{"regular", QSize(1280, 800), false}),
                         [](const auto& info) {
                             return QStringLiteral("%1x%2")
                                 .arg(info.param.size.width())
                                 .arg(info.param.size.height())
                                 .toStdString();
                         });

TEST_F(GateWindowTest, WhileBusyEveryActionButTheEyeButtonIsDisabled) {
    for (const bool openMode : {false, true}) {
        showGate(openMode, QSize(1280, 800), /*hasPackage=*/true);
        typeInto(window(), item("masterPasswordField"), strongPassword);
        if (!openMode) {
            typeInto(window(), item("masterPasswordConfirmationField"), strongPassword);
        }
        backend.hold = true;
        QTest::keyClick(&window(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return gate().busy(); }));
        const int callsWhenBusy = backend.calls.size();

        const QStringList actions =
            openMode ? QStringList{"mainButton", "biometricButton", "recoverButton"}
                     : QStringList{"mainButton", "downloadButton"};
        for (const QString& name : actions) {
            EXPECT_FALSE(item(name).isEnabled()) << name.toStdString();
            click(window(), item(name));
        }
        QQuickItem& spinner = item("buttonSpinner");
        EXPECT_TRUE(spinner.property("running").toBool());
        QTest::keyClick(&window(), Qt::Key_Return);

        QQuickItem& field = item("masterPasswordField");
        QQuickItem& eye = item("eyeButton");
        EXPECT_TRUE(eye.isEnabled());
        EXPECT_TRUE(masked(field));
        EXPECT_EQ(field.property("eyeToolTip").toString(), "Показать мастер-пароль");
        click(window(), eye);
        EXPECT_TRUE(waitUntil([&] { return !masked(field); }));
        EXPECT_EQ(field.property("eyeToolTip").toString(), "Скрыть мастер-пароль");
        saveScreenshot(window(),
                       QStringLiteral("access-%1-busy").arg(openMode ? "open" : "create"));

        EXPECT_EQ(backend.calls.size(), callsWhenBusy);
        EXPECT_EQ(dialogs.recoveryOpen(), false);
        TearDown();
        backend.calls.clear();
    }
}

TEST_F(GateWindowTest, TheKeyButtonFillsTheRecoveryKeyInClear) {
    showGate(false, QSize(1280, 800));
    click(window(), item("generateRecoveryKeyButton"));
    const QString key = text(item("recoveryKeyField"));
    EXPECT_EQ(key.size(), 34) << key.toStdString();
    EXPECT_EQ(item("recoveryKeyField").property("displayText").toString(), key);
    saveScreenshot(window(), "access-create-generated-key");
}

// Written down or copied from the screen, a generated key must show whole, at every window size
// down to the smallest; the copy goes through the copy the app gives the gate.
TEST_F(GateWindowTest, AGeneratedRecoveryKeyShowsWholeAndCopiesFromEveryWindowSize) {
    for (const QSize size : {QSize(1280, 720), QSize(800, 600), QSize(600, 480)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        showGate(false, size);
        QStringList copies;
        gate().enableCopy([&](const QString& text) { copies.append(text); });
        QQuickItem& copy = item("copyRecoveryKeyButton");
        EXPECT_FALSE(copy.isEnabled());
        click(window(), item("generateRecoveryKeyButton"));
        QQuickItem& field = item("recoveryKeyField");
        const QString key = text(field);
        ASSERT_EQ(key.size(), 34);
        settle();
        const qreal room = field.width() - field.property("leftPadding").toReal() -
                           field.property("rightPadding").toReal();
        EXPECT_LE(field.property("contentWidth").toReal(), room);
        EXPECT_GE(field.property("font").value<QFont>().pixelSize(), 12);
        saveScreenshot(
            window(),
            QStringLiteral("access-create-key-%1x%2").arg(size.width()).arg(size.height()));

        // Reached by Tab after the key button, and copied by the keyboard.
        item("generateRecoveryKeyButton").forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(&window(), Qt::Key_Tab);
        EXPECT_TRUE(copy.hasActiveFocus());
        QTest::keyClick(&window(), Qt::Key_Space);
        EXPECT_EQ(copies, QStringList({key}));
        EXPECT_EQ(gate().noticeText(), QString::fromUtf16(accessmessages::recoveryKeyCopied));
        TearDown();
    }
}

// The scene rects of the popups shown over the window's page (on the access screen, tooltips).
QList<QRectF> shownPopupRects(QQuickWindow& window) {
    QList<QRectF> rects;
    const QList<QQuickItem*> children = window.contentItem()->childItems();
    for (QQuickItem* child : children) {
        if (!child->inherits("QQuickOverlay")) {
            continue;
        }
        for (QQuickItem* popup : child->childItems()) {
            if (popup->inherits("QQuickPopupItem") && popup->isVisible() && popup->opacity() > 0) {
                rects.append(popup->mapRectToScene(QRectF(0, 0, popup->width(), popup->height())));
            }
        }
    }
    return rects;
}

// A tooltip that covers the field above or beside its control hides what the user reads next to
// it (the key button's tooltip lay over the row above). Each control with a tooltip is given the
// keyboard focus, which shows it once its delay has passed.
TEST_F(GateWindowTest, NoTooltipOfTheAccessScreenCoversAnotherControl) {
    for (const bool openMode : {false, true}) {
        for (const QSize size : {QSize(1280, 720), QSize(600, 480)}) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3")
                             .arg(openMode ? "open" : "create")
                             .arg(size.width())
                             .arg(size.height())
                             .toStdString());
            showGate(openMode, size);
            typeInto(window(), item("masterPasswordField"), "abc");
            if (!openMode) {
                gate().generateRecoveryKey();
            }
            const QList<QQuickItem*> controls = tabChain(window());
            for (QQuickItem* control : controls) {
                control->forceActiveFocus(Qt::TabFocusReason);
                // Longer than a tooltip's delay.
                QTest::qWait(700);
                for (const QRectF& tip : shownPopupRects(window())) {
                    EXPECT_TRUE(window().contentItem()->boundingRect().contains(tip));
                    for (QQuickItem* other : controls) {
                        if (other == control || other->isAncestorOf(control)) {
                            continue;
                        }
                        EXPECT_FALSE(tip.intersects(
                            other->mapRectToScene(QRectF(0, 0, other->width(), other->height()))))
                            << "the tooltip of " << control->objectName().toStdString()
                            << " covers " << other->objectName().toStdString();
                    }
                    saveScreenshot(window(), QStringLiteral("access-tooltip-%1-%2x%3")
                                                 .arg(control->objectName())
                                                 .arg(size.width())
                                                 .arg(size.height()));
                }
            }
            TearDown();
        }
    }
}

// A locked keyring shows its unlock prompt until the user answers it, which may be never: the
// access screen does not wait for it. It says what is waiting, takes the master password, and
// offers biometric unlock once the keyring has answered.
TEST_F(GateWindowTest, WhileTheKeyringHasNotAnsweredTheScreenSaysSoAndTheVaultStillOpens) {
    for (const bool unlockMeanwhile : {false, true}) {
        SCOPED_TRACE(unlockMeanwhile ? "unlock meanwhile" : "keyring answers");
        backend.holdPackage = true;
        showGate(true, QSize(1280, 720), /*hasPackage=*/true);
        EXPECT_TRUE(gate().waitingForKeyring());
        EXPECT_TRUE(item("masterPasswordField").hasActiveFocus());
        EXPECT_EQ(text(item("keyringWaitingText")),
                  "Ожидание связки ключей системы: ответьте на её запрос или откройте vault "
                  "мастер-паролем.");
        EXPECT_EQ(findVisibleItem(window(), "biometricButton"), nullptr);
        saveScreenshot(window(), "access-waiting-for-keyring");
        if (unlockMeanwhile) {
            typeKeys(strongPassword);
            QTest::keyClick(&window(), Qt::Key_Return);
            EXPECT_TRUE(waitUntil([&] { return gate().vaultOpen(); }))
                << backend.calls.join(", ").toStdString() << " "
                << gate().errorTextOrEmpty().toStdString();
        }
        backend.holdPackage = false;
        backend.releasePackage();
        EXPECT_TRUE(waitUntil([&] { return !gate().waitingForKeyring(); }));
        if (!unlockMeanwhile) {
            EXPECT_EQ(findVisibleItem(window(), "keyringWaitingText"), nullptr);
            item("biometricButton");
        }
        // One question to the keyring, however long it took.
        EXPECT_EQ(backend.calls.count("hasBiometricUnlockPackage"), 0)
            << backend.calls.join(", ").toStdString();
        TearDown();
        backend.calls.clear();
    }
}

TEST_F(GateWindowTest, EnterGoesFromThePasswordToItsRepetitionAndCreatesFromThere) {
    showGate(false, QSize(1280, 800));
    typeInto(window(), item("recoveryKeyField"), "key of sixteen chars");
    QTest::keyClick(&window(), Qt::Key_Return);
    typeInto(window(), item("masterPasswordField"), "abc");
    QTest::keyClick(&window(), Qt::Key_Enter);
    QQuickItem& confirmation = item("masterPasswordConfirmationField");
    EXPECT_TRUE(confirmation.hasActiveFocus());
    EXPECT_TRUE(masked(confirmation));
    EXPECT_EQ(findVisibleItem(window(), "errorBox"), nullptr);
    EXPECT_TRUE(backend.calls.isEmpty());

    // The length rule comes first, then the repetition.
    QTest::keyClick(&window(), Qt::Key_Return);
    EXPECT_EQ(text(item("errorLabel")), "Мастер-пароль должен быть не короче 4 символов.");
    typeInto(window(), item("masterPasswordField"), "d");
    typeInto(window(), confirmation, "abc");
    QTest::keyClick(&window(), Qt::Key_Return);
    EXPECT_EQ(text(item("errorLabel")), "Пароли не совпадают.");
    saveScreenshot(window(), "access-create-mismatch");
    EXPECT_TRUE(backend.calls.isEmpty());

    // A weak password is asked about; "Отмена" creates nothing, a second Enter asks again.
    typeInto(window(), confirmation, "d");
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitForPopup(window(), "weakPasswordDialog", true));
    EXPECT_EQ(text(item("weakPasswordDialogText")),
              "Этот мастер-пароль легко подобрать. Всё равно создать vault с ним?");
    EXPECT_EQ(text(item("weakPasswordDialogConfirm")), "Создать с этим паролем");
    saveScreenshot(window(), "access-create-weak-question");
    click(window(), item("weakPasswordDialogCancel"));
    ASSERT_TRUE(waitForPopup(window(), "weakPasswordDialog", false));
    EXPECT_EQ(findVisibleItem(window(), "errorBox"), nullptr);
    EXPECT_TRUE(backend.calls.isEmpty());
    EXPECT_FALSE(gate().vaultOpen());

    confirmation.forceActiveFocus();
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitForPopup(window(), "weakPasswordDialog", true));
    click(window(), item("weakPasswordDialogConfirm"));
    EXPECT_TRUE(waitUntil([&] { return gate().vaultOpen(); }));
    EXPECT_EQ(backend.calls.first(), "createEmptyVault(abcd,key of sixteen chars)");
}

TEST_F(GateWindowTest, TheStrengthBarFollowsTheNewMasterPassword) {
    showGate(false, QSize(1280, 800));
    EXPECT_EQ(findVisibleItem(window(), "passwordStrengthBar"), nullptr);
    struct Step {
        const char* typed;
        int score;
        const char* verdict;
    };
    // Each step adds to what the field holds.
    const Step steps[] = {
        {"abcd", 0, "очень слабый"}, {"-K", 1, "слабый"}, {"q", 2, "средний"},
        {"2", 3, "хороший"},         {"0", 4, "сильный"},
    };
    QQuickItem& field = item("masterPasswordField");
    for (const Step& step : steps) {
        typeInto(window(), field, QString::fromUtf8(step.typed));
        EXPECT_EQ(gate().masterPasswordScore(), step.score) << step.typed;
        QQuickItem& bar = item("passwordStrengthBar");
        EXPECT_EQ(bar.property("score").toInt(), step.score) << step.typed;
        EXPECT_EQ(text(item("passwordStrengthVerdict")),
                  "Надёжность: " + QString::fromUtf8(step.verdict))
            << step.typed;
        saveScreenshot(window(), QStringLiteral("access-create-strength-%1").arg(step.score));
    }
    // The bar sits between the password and its repetition.
    const QQuickItem& bar = item("passwordStrengthBar");
    const qreal barTop = bar.mapToScene(QPointF()).y();
    EXPECT_GT(barTop, field.mapToScene(QPointF(0, field.height())).y());
    EXPECT_LT(barTop, item("masterPasswordConfirmationField").mapToScene(QPointF()).y());
}

TEST_F(GateWindowTest, RecoveryDialogCancelChangesNothingAndEmptySubmitAsksForTheKey) {
    showGate(true, QSize(1280, 800));
    typeInto(window(), item("masterPasswordField"), "typed");

    click(window(), item("recoverButton"));
    ASSERT_TRUE(waitForPopup(window(), "recoveryDialog", true));
    QQuickItem& keyInput = item("recoveryKeyInput");
    EXPECT_TRUE(waitUntil([&] { return keyInput.hasActiveFocus(); }));
    EXPECT_TRUE(masked(keyInput));
    EXPECT_TRUE(masked(item("newMasterPasswordInput")));
    saveScreenshot(window(), "recovery-dialog");
    click(window(), item("recoveryCancel"));
    EXPECT_TRUE(waitForPopup(window(), "recoveryDialog", false));
    EXPECT_FALSE(dialogs.recoveryOpen());
    EXPECT_FALSE(gate().hasErrorText());
    EXPECT_EQ(gate().masterPassword(), "typed");

    click(window(), item("recoverButton"));
    ASSERT_TRUE(waitForPopup(window(), "recoveryDialog", true));
    click(window(), item("recoverySubmit"));
    EXPECT_EQ(text(item("errorLabel")), "Введите recovery key.");
    EXPECT_TRUE(waitForPopup(window(), "recoveryDialog", false));

    // Enter in the dialog submits too: key trimmed, password as typed.
    click(window(), item("recoverButton"));
    ASSERT_TRUE(waitForPopup(window(), "recoveryDialog", true));
    typeInto(window(), item("recoveryKeyInput"), "  the key ");
    typeInto(window(), item("newMasterPasswordInput"), " new pass ");
    QTest::keyClick(&window(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return gate().vaultOpen(); }));
    EXPECT_TRUE(backend.calls.contains("rotateMasterPassword(vault, new pass ,the key)"));
}

// --- Read by a screen reader and the keyboard --------------------------------------------------

struct ReadingCase {
    const char* name;
    bool hasVault;
    bool hasPackage;
    // What the test does on the screen before reading it.
    enum { Typed, Error, RecoveryDialog, WeakQuestion } step;
};

void PrintTo(const ReadingCase& c, std::ostream* out) {
    *out << c.name;
}

class AccessReadingGuiTest : public GateWindowTest,
                             public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(AccessReadingGuiTest, EveryControlIsNamedPressableAndInTabOrder) {
    const ReadingCase c = GetParam();
    const auto show = [&] {
        TearDown();
        if (c.hasVault && c.step == ReadingCase::Error) {
            backend.unlockError = std::make_exception_ptr(std::runtime_error("wrong password"));
        }
        showGate(c.hasVault, QSize(1280, 800), c.hasPackage);
        if (!c.hasVault) {
            typeInto(window(), item("recoveryKeyField"), "my own recovery key");
        }
        // Masked fields hold text, so that a reader that gives it away is caught.
        const QString password = c.step == ReadingCase::Error ? QStringLiteral("abc")
                                 : c.step == ReadingCase::WeakQuestion
                                     ? QStringLiteral("abcd")
                                     : QStringLiteral("тайна-1234");
        typeInto(window(), item("masterPasswordField"), password);
        if (!c.hasVault) {
            typeInto(window(), item("masterPasswordConfirmationField"), password);
        }
        if (c.step == ReadingCase::Error) {
            QTest::keyClick(&window(), Qt::Key_Return);
            item("errorLabel");
        }
        if (c.step == ReadingCase::WeakQuestion) {
            QTest::keyClick(&window(), Qt::Key_Return);
            ASSERT_TRUE(waitForPopup(window(), "weakPasswordDialog", true));
        }
        if (c.step == ReadingCase::RecoveryDialog) {
            click(window(), item("recoverButton"));
            ASSERT_TRUE(waitForPopup(window(), "recoveryDialog", true));
            typeInto(window(), item("recoveryKeyInput"), "тайный ключ");
            typeInto(window(), item("newMasterPasswordInput"), "новый-пароль");
        }
    };
    const QString scope = c.step == ReadingCase::RecoveryDialog ? QStringLiteral("recoveryDialog")
                          : c.step == ReadingCase::WeakQuestion
                              ? QStringLiteral("weakPasswordDialog")
                              : QString();
    expectReadable(show, scope, {.screenshot = QStringLiteral("access-reading-%1").arg(c.name)});
}

void press(QQuickItem& item) {
    const AccessibleNode node = accessibleNode(item);
    ASSERT_NE(node.node, nullptr);
    ASSERT_NE(node.node->actionInterface(), nullptr);
    node.node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

TEST_F(GateWindowTest, AScreenReaderCreatesTheVaultHearsTheErrorAndTogglesTheMask) {
    showGate(false, QSize(1280, 800));
    enableAccessibility();
    QQuickItem& field = item("masterPasswordField");
    typeInto(window(), field, "abc");

    // The eye reads as a toggle; the field gives only the mask until the text is shown.
    QQuickItem& eye = item("eyeButton");
    EXPECT_TRUE(eye.activeFocusOnTab());
    EXPECT_TRUE(accessibleNode(eye).node->state().checkable);
    EXPECT_FALSE(accessibleNode(eye).node->state().checked);
    QAccessibleTextInterface* text = accessibleNode(field).node->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(0, text->characterCount()), "•••");
    EXPECT_TRUE(accessibleNode(field).node->state().passwordEdit);
    EXPECT_EQ(accessibleNode(field).name, "Новый мастер-пароль");
    press(eye);
    ASSERT_TRUE(waitUntil([&] { return !masked(field); }));
    EXPECT_TRUE(accessibleNode(eye).node->state().checked);
    EXPECT_EQ(accessibleNode(eye).name, "Скрыть мастер-пароль");
    EXPECT_EQ(text->text(0, text->characterCount()), "abc");
    press(eye);
    ASSERT_TRUE(waitUntil([&] { return masked(field); }));
    // Tab goes from the field to its eye, which shows its tooltip while focused.
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_TRUE(eye.hasActiveFocus());
    saveScreenshot(window(), "access-eye-focused");
    // Then the repetition, the recovery-key field and its key button.
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_TRUE(item("masterPasswordConfirmationField").hasActiveFocus());
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_TRUE(item("recoveryKeyField").hasActiveFocus());
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_TRUE(item("generateRecoveryKeyButton").hasActiveFocus());
    QTest::keyClick(&window(), Qt::Key_Tab);
    EXPECT_TRUE(item("mainButton").hasActiveFocus());
    saveScreenshot(window(), "access-main-button-focused");
    field.forceActiveFocus();

    // "Создать vault" by its press action: the error shows as an alert (a screen reader speaks an
    // alert as it shows).
    press(item("mainButton"));
    QQuickItem& error = item("errorBox");
    const AccessibleNode alert = accessibleNode(error);
    EXPECT_EQ(alert.role, QAccessible::AlertMessage);
    EXPECT_EQ(alert.name, "Мастер-пароль должен быть не короче 4 символов.");

    // The strength is told in words; the repetition reads as its mask and is named by its label.
    typeInto(window(), field, "d");
    EXPECT_EQ(accessibleNode(item("passwordStrengthVerdict")).name, "Надёжность: очень слабый");
    QQuickItem& confirmation = item("masterPasswordConfirmationField");
    typeInto(window(), confirmation, "abcd");
    EXPECT_EQ(accessibleNode(confirmation).name, "Повторите мастер-пароль");
    EXPECT_TRUE(accessibleNode(confirmation).node->state().passwordEdit);
    QAccessibleTextInterface* repeated = accessibleNode(confirmation).node->textInterface();
    ASSERT_NE(repeated, nullptr);
    EXPECT_EQ(repeated->text(0, repeated->characterCount()), "••••");
    press(item("mainButton"));
    ASSERT_TRUE(waitForPopup(window(), "weakPasswordDialog", true));
    press(item("weakPasswordDialogConfirm"));
    EXPECT_TRUE(waitUntil([&] { return gate().vaultOpen(); }));
    EXPECT_EQ(backend.calls.first(), "createEmptyVault(abcd,<none>)");
}

// The unlock screen after sync stored another device's master password: the line stays while
// the old password fails, is read like every text, and goes with the unlock.
TEST_F(GateWindowTest, AMasterPasswordChangedElsewhereIsToldOnTheUnlockScreen) {
    const QString told = QString::fromUtf16(accessmessages::masterPasswordChangedElsewhere);
    // The old password typed and refused.
    const auto show = [&] {
        TearDown();
        backend.changedElsewhere = true;
        backend.unlockError = std::make_exception_ptr(std::runtime_error("wrong password"));
        showGate(true, QSize(1280, 800));
        EXPECT_EQ(item("noticeText").property("text").toString(), told);
        typeInto(window(), item("masterPasswordField"), "старый пароль");
        QTest::keyClick(&window(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return gate().hasErrorText() && !gate().busy(); }));
    };
    show();
    EXPECT_EQ(item("noticeText").property("text").toString(), told);
    expectReadable(show, {}, {.screenshot = QStringLiteral("access-changed-elsewhere")});

    show();
    backend.unlockError = nullptr;
    gate().submit();
    ASSERT_TRUE(waitUntil([&] { return gate().vaultOpen(); }));
    EXPECT_EQ(gate().noticeText(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, AccessReadingGuiTest,
    ::testing::Values(ReadingCase{"create", false, false, ReadingCase::Typed},
                      ReadingCase{"createError", false, false, ReadingCase::Error},
                      ReadingCase{"open", true, false, ReadingCase::Typed},
                      ReadingCase{"openBiometric", true, true, ReadingCase::Typed},
                      ReadingCase{"openError", true, true, ReadingCase::Error},
                      ReadingCase{"recovery", true, false, ReadingCase::RecoveryDialog},
                      ReadingCase{"createWeakQuestion", false, false, ReadingCase::WeakQuestion}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbral::test
