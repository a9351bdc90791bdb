// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "SyncDialogsTestSupport.h"
#include "WorkspaceTestSupport.h"
#include "app/home/VaultHomeState.h"
#include "app/shell/QuillboxApp.h"
#include "app/sync/QmlSyncDialogs.h"
#include "app/workspace/QmlWorkspaceDialogs.h"
#include "core/crypto/SodiumLibrary.h"
#include "support/gui/AppFixture.h"
#include "support/gui/WindowFixture.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace nimbral::test {
namespace {

using Action = QmlSyncDialogs::Action;

bool masked(QQuickItem& field) {
    // TextInput.Password
    return field.property("echoMode").toInt() == 2;
}

QString iconSource(QQuickItem& button) {
    QQmlExpression source(qmlContext(&button), &button, QStringLiteral("String(icon.source)"));
    return source.evaluate().toString();
}

QString accessibleName(QQuickItem& item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&item);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// The four sync dialogs (SyncDialogsHost) in a real window over a real presenter.
class SyncDialogsGuiTest : public WindowFixture {
protected:
    void SetUp() override {
        showWindow(QStringLiteral("SyncDialogsHost"),
                   {{QStringLiteral("dialogs"), QVariant::fromValue(&dialogs)}}, QSize(1000, 720));
    }
    void TearDown() override {
        closeWindow();
        dialogs.dismissAll();
    }

    QString text(const QString& objectName) { return item(objectName).property("text").toString(); }
    QString focusedName() {
        QQuickItem* focused = window().activeFocusItem();
        return focused != nullptr ? focused->objectName() : QString();
    }
    // Popups are no items; their title and state are read off the popup itself.
    QObject& popup(const QString& objectName) {
        QObject* found = window().findChild<QObject*>(objectName);
        EXPECT_NE(found, nullptr) << objectName.toStdString();
        return found != nullptr ? *found : static_cast<QObject&>(window());
    }
    QString title(const QString& dialog) { return popup(dialog).property("title").toString(); }
    bool isOpen(const QString& dialog) { return popup(dialog).property("opened").toBool(); }
    bool shown(const QString& objectName) {
        settle();
        return findVisibleItem(window(), objectName) != nullptr;
    }
    void opened(const QString& dialog) {
        ASSERT_TRUE(waitForPopup(window(), dialog, true)) << dialog.toStdString();
        settle();
    }
    void closed(const QString& dialog) {
        ASSERT_TRUE(waitForPopup(window(), dialog, false)) << dialog.toStdString();
    }
    void key(Qt::Key key) { QTest::keyClick(&window(), key); }

    // Presses Tab round the dialog and lists each control reached, in the order reached.
    QStringList tabRound(int presses) {
        QStringList reached;
        for (int i = 0; i < presses; ++i) {
            key(Qt::Key_Tab);
            const QString name = focusedName();
            if (!name.isEmpty() && !reached.contains(name)) {
                reached.append(name);
            }
        }
        return reached;
    }

    QmlSyncDialogs dialogs;
};

// --- The sync dialog -----------------------------------------------------------------------------

TEST_F(SyncDialogsGuiTest, TheConnectFormIsPrefilledAndEnterInThePasswordConnects) {
    auto waiter =
        startWaiting(dialogs.askSync(std::nullopt, QStringLiteral("https://sync.example.org")));
    opened("syncDialog");
    EXPECT_EQ(title("syncDialog"), "Синхронизация");
    EXPECT_EQ(text("syncServerField"), "https://sync.example.org");
    EXPECT_EQ(text("syncEmailField"), "");
    EXPECT_EQ(text("syncPasswordField"), "");
    EXPECT_EQ(text("syncDeviceNameField"), "ПК");
    EXPECT_TRUE(masked(item("syncPasswordField")));
    EXPECT_FALSE(masked(item("syncEmailField")));
    EXPECT_FALSE(masked(item("syncDeviceNameField")));
    EXPECT_EQ(item("syncPasswordField").property("passwordCharacter").toString(), "•");
    // The fields top to bottom, each labelled.
    const QList<QQuickItem*> fields = {&item("syncServerField"), &item("syncEmailField"),
                                       &item("syncPasswordField"), &item("syncDeviceNameField")};
    EXPECT_EQ(inViewOrder(fields), fields);
    QStringList labels;
    for (QQuickItem* field : fields) {
        labels.append(field->property("label").toString());
    }
    EXPECT_EQ(labels,
              QStringList({"Адрес сервера", "Почта", "Sync-пароль", "Имя этого устройства"}));
    for (const char* accountOnly :
         {"syncAccountStatus", "syncDeviceInfo", "syncServerText", "syncChangePasswordButton",
          "syncLogoutButton", "syncReconnectButton", "syncNowButton"}) {
        EXPECT_FALSE(shown(accountOnly)) << accountOnly;
    }
    EXPECT_EQ(text("syncCloseButton"), "Закрыть");
    EXPECT_EQ(text("syncResetPasswordButton"), "Сбросить sync-пароль");
    EXPECT_EQ(text("syncConnectButton"), "Подключиться");

    // The address is given: the e-mail has the focus; Enter there moves on to the password.
    EXPECT_EQ(focusedName(), "syncEmailField");
    typeKeys(" me@example.org ");
    key(Qt::Key_Return);
    EXPECT_EQ(focusedName(), "syncPasswordField");
    EXPECT_TRUE(isOpen("syncDialog"));
    typeKeys(" pass word ");
    saveScreenshot(window(), "sync-dialog-connect");
    key(Qt::Key_Return);
    closed("syncDialog");
    ASSERT_TRUE(waiter->done);
    ASSERT_TRUE(*waiter->outcome);
    const SyncDialogResult& result = **waiter->outcome;
    EXPECT_EQ(result.action, SyncDialogAction::connect);
    EXPECT_EQ(result.serverAddress, "https://sync.example.org");
    EXPECT_EQ(result.email, "me@example.org");
    EXPECT_EQ(result.password, " pass word ");
    EXPECT_EQ(result.deviceName, "ПК");
}

TEST_F(SyncDialogsGuiTest, TheAccountFormShowsTheAccountAndEnterReconnects) {
    auto waiter = startWaiting(dialogs.askSync(syncAccount("me@example.org", "dev-7", 42),
                                               QStringLiteral("https://sync.example.org")));
    opened("syncDialog");
    EXPECT_TRUE(shown("syncAccountStatus"));
    EXPECT_EQ(text("syncAccountEmail"), "me@example.org");
    EXPECT_EQ(text("syncDeviceInfo"), "Это устройство: dev-7\nВерсия vault: 42");
    EXPECT_TRUE(item("syncDeviceInfo").property("selectByMouse").toBool());
    EXPECT_TRUE(item("syncDeviceInfo").property("readOnly").toBool());
    EXPECT_EQ(text("syncServerText"), "Сервер: https://sync.example.org");
    EXPECT_FALSE(shown("syncServerField"));
    EXPECT_FALSE(shown("syncEmailField"));
    EXPECT_FALSE(shown("syncConnectButton"));
    EXPECT_FALSE(shown("syncResetPasswordButton"));
    EXPECT_EQ(item("syncPasswordField").property("label").toString(),
              "Sync-пароль для переподключения");
    EXPECT_TRUE(masked(item("syncPasswordField")));
    EXPECT_EQ(text("syncDeviceNameField"), "ПК");
    EXPECT_EQ(text("syncChangePasswordButton"), "Сбросить sync-пароль");
    const QList<QQuickItem*> shownTopDown = {
        &item("syncAccountStatus"),   &item("syncDeviceInfo"),
        &item("syncServerText"),      &item("syncPasswordField"),
        &item("syncDeviceNameField"), &item("syncChangePasswordButton")};
    EXPECT_EQ(inViewOrder(shownTopDown), shownTopDown);
    // The footer, left to right.
    const QList<QQuickItem*> footer = {&item("syncCloseButton"), &item("syncLogoutButton"),
                                       &item("syncReconnectButton"), &item("syncNowButton")};
    EXPECT_EQ(texts(footer),
              QStringList({"Закрыть", "Отключить", "Переподключиться", "Синхронизировать сейчас"}));
    for (qsizetype i = 1; i < footer.size(); ++i) {
        EXPECT_LT(footer[i - 1]->mapToScene({0, 0}).x(), footer[i]->mapToScene({0, 0}).x());
    }

    EXPECT_EQ(focusedName(), "syncPasswordField");
    typeKeys("pw 1");
    enter(item("syncDeviceNameField"), " 2");
    saveScreenshot(window(), "sync-dialog-account");
    key(Qt::Key_Enter);
    closed("syncDialog");
    ASSERT_TRUE(waiter->done && *waiter->outcome);
    const SyncDialogResult& result = **waiter->outcome;
    EXPECT_EQ(result.action, SyncDialogAction::connect);
    EXPECT_EQ(result.serverAddress, "https://sync.example.org");
    EXPECT_EQ(result.email, "me@example.org");
    EXPECT_EQ(result.password, "pw 1");
    EXPECT_EQ(result.deviceName, "ПК 2");
}

struct SyncButtonCase {
    const char* name;
    bool withAccount;
    // The button to tap; empty: Escape.
    QString button;
    std::optional<SyncDialogAction> action;
};

TEST_F(SyncDialogsGuiTest, EachButtonGivesItsActionAndNothingTypedSurvivesClosing) {
    const QList<SyncButtonCase> cases = {
        {"connect", false, "syncConnectButton", SyncDialogAction::connect},
        {"new password without account", false, "syncResetPasswordButton",
         SyncDialogAction::changePassword},
        {"close", false, "syncCloseButton", std::nullopt},
        {"escape", false, "", std::nullopt},
        {"reconnect", true, "syncReconnectButton", SyncDialogAction::connect},
        {"sync now", true, "syncNowButton", SyncDialogAction::upload},
        {"disconnect", true, "syncLogoutButton", SyncDialogAction::logout},
        {"new password with account", true, "syncChangePasswordButton",
         SyncDialogAction::changePassword},
        {"close with account", true, "syncCloseButton", std::nullopt},
        {"escape with account", true, "", std::nullopt},
    };
    for (const SyncButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<SyncAccount> account;
        if (c.withAccount) {
            account = syncAccount("me@example.org", "dev-1", 5);
        }
        // No address given: without an account the address field has the focus.
        auto waiter = startWaiting(dialogs.askSync(account, QString()));
        opened("syncDialog");
        // Whatever the last opening had typed is gone.
        EXPECT_EQ(text("syncPasswordField"), "");
        EXPECT_EQ(text("syncDeviceNameField"), "ПК");
        EXPECT_EQ(focusedName(), c.withAccount ? "syncPasswordField" : "syncServerField");
        if (!c.withAccount) {
            EXPECT_EQ(text("syncEmailField"), "");
            typeKeys(" http://127.0.0.1:8080 ");
            enter(item("syncEmailField"), "x@y.z");
        }
        enter(item("syncPasswordField"), "secret");
        enter(item("syncDeviceNameField"), "-2");
        if (c.button.isEmpty()) {
            key(Qt::Key_Escape);
        } else {
            tap(c.button);
        }
        closed("syncDialog");
        ASSERT_TRUE(waiter->done);
        ASSERT_EQ(waiter->outcome->has_value(), c.action.has_value());
        if (c.action) {
            const SyncDialogResult& result = **waiter->outcome;
            EXPECT_EQ(result.action, *c.action);
            EXPECT_EQ(result.serverAddress, c.withAccount ? "" : "http://127.0.0.1:8080");
            EXPECT_EQ(result.email, c.withAccount ? "me@example.org" : "x@y.z");
            EXPECT_EQ(result.password, "secret");
            EXPECT_EQ(result.deviceName, "ПК-2");
        }
    }
}

TEST_F(SyncDialogsGuiTest, DismissingFromOutsideClosesTheShownDialogsAndTheyOpenAgain) {
    auto sync = startWaiting(dialogs.askSync(std::nullopt, QString()));
    opened("syncDialog");
    typeKeys("https://a.example");
    dialogs.dismissAll();
    closed("syncDialog");
    EXPECT_TRUE(sync->done && !*sync->outcome);

    auto password = startWaiting(dialogs.askNewSyncPassword());
    opened("syncPasswordChangeDialog");
    dialogs.dismissAll();
    closed("syncPasswordChangeDialog");
    EXPECT_TRUE(password->done && !*password->outcome);

    auto again = startWaiting(dialogs.askSync(std::nullopt, QStringLiteral("https://b.example")));
    opened("syncDialog");
    EXPECT_EQ(text("syncServerField"), "https://b.example");
    tap("syncConnectButton");
    closed("syncDialog");
    ASSERT_TRUE(again->done && *again->outcome);
    EXPECT_EQ((*again->outcome)->serverAddress, "https://b.example");
}

struct WidthCase {
    const char* name;
    int windowWidth;
    bool withAccount;
    // Whether the actions stand in one row.
    bool oneRow;
};

TEST_F(SyncDialogsGuiTest, TheActionsStayInsideTheDialogInEveryWindowWidth) {
    const QList<WidthCase> cases = {
        {"wide, connect", 1000, false, true},
        {"wide, account", 1000, true, true},
        {"narrow, connect", 480, false, false},
        {"narrow, account", 480, true, false},
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        resize(QSize(c.windowWidth, 720));
        std::optional<SyncAccount> account;
        if (c.withAccount) {
            account = syncAccount("me@example.org", "dev-1", 5);
        }
        auto waiter = startWaiting(dialogs.askSync(account, QStringLiteral("https://s.example")));
        opened("syncDialog");
        QObject& dialog = popup("syncDialog");
        const QRectF card(dialog.property("x").toReal(), dialog.property("y").toReal(),
                          dialog.property("width").toReal(), dialog.property("height").toReal());
        EXPECT_LE(card.right(), c.windowWidth);
        const QStringList names =
            c.withAccount
                ? QStringList{"syncCloseButton", "syncLogoutButton", "syncReconnectButton",
                              "syncNowButton"}
                : QStringList{"syncCloseButton", "syncResetPasswordButton", "syncConnectButton"};
        QList<QQuickItem*> buttons;
        for (const QString& name : names) {
            QQuickItem& button = item(name);
            buttons.append(&button);
            const QRectF shown = button.mapRectToScene(button.boundingRect());
            EXPECT_TRUE(card.contains(shown)) << name.toStdString();
        }
        const qreal top = buttons.first()->mapToScene({0, 0}).y();
        const qreal bottom = buttons.last()->mapToScene({0, 0}).y();
        EXPECT_EQ(top == bottom, c.oneRow);
        if (!c.oneRow) {
            // One above the other, in their order.
            EXPECT_EQ(inViewOrder(buttons), buttons);
            saveScreenshot(window(), c.withAccount ? "sync-dialog-account-narrow"
                                                   : "sync-dialog-connect-narrow");
        }
        key(Qt::Key_Escape);
        closed("syncDialog");
        EXPECT_TRUE(waiter->done);
    }
}

// --- The new-sync-password dialog ----------------------------------------------------------------

TEST_F(SyncDialogsGuiTest, TheNewPasswordDialogShowsItsErrorsUntilTheRepeatMatches) {
    auto waiter = startWaiting(dialogs.askNewSyncPassword());
    opened("syncPasswordChangeDialog");
    EXPECT_EQ(title("syncPasswordChangeDialog"), "Новый sync-пароль");
    EXPECT_EQ(item("newSyncPasswordField").property("label").toString(), "Новый sync-пароль");
    EXPECT_EQ(item("repeatSyncPasswordField").property("label").toString(),
              "Повторите sync-пароль");
    EXPECT_TRUE(masked(item("newSyncPasswordField")));
    EXPECT_TRUE(masked(item("repeatSyncPasswordField")));
    EXPECT_EQ(texts({&item("newSyncPasswordCancel"), &item("newSyncPasswordSave")}),
              QStringList({"Отмена", "Сохранить"}));
    EXPECT_FALSE(shown("newSyncPasswordError"));

    // Focused on opening; Enter in the first field moves to the repeat.
    EXPECT_EQ(focusedName(), "newSyncPasswordField");
    typeKeys("12345");
    key(Qt::Key_Return);
    EXPECT_EQ(focusedName(), "repeatSyncPasswordField");
    EXPECT_FALSE(shown("newSyncPasswordError"));
    typeKeys("12345");
    key(Qt::Key_Return);
    EXPECT_EQ(text("newSyncPasswordError"), "Минимум 6 символов.");
    EXPECT_TRUE(isOpen("syncPasswordChangeDialog"));
    saveScreenshot(window(), "sync-new-password-error");

    enter(item("newSyncPasswordField"), "6");
    // Typing leaves the error as it was.
    EXPECT_EQ(text("newSyncPasswordError"), "Минимум 6 символов.");
    enter(item("repeatSyncPasswordField"), "7");
    tap("newSyncPasswordSave");
    EXPECT_EQ(text("newSyncPasswordError"), "Пароли не совпадают.");
    EXPECT_FALSE(waiter->done);

    tap("repeatSyncPasswordField");
    key(Qt::Key_Backspace);
    typeKeys("6");
    key(Qt::Key_Return);
    closed("syncPasswordChangeDialog");
    ASSERT_TRUE(waiter->done && *waiter->outcome);
    EXPECT_EQ(**waiter->outcome, "123456");

    // The next opening starts empty, without the error.
    auto next = startWaiting(dialogs.askNewSyncPassword());
    opened("syncPasswordChangeDialog");
    EXPECT_EQ(text("newSyncPasswordField"), "");
    EXPECT_EQ(text("repeatSyncPasswordField"), "");
    EXPECT_FALSE(shown("newSyncPasswordError"));
    EXPECT_EQ(focusedName(), "newSyncPasswordField");
    tap("newSyncPasswordCancel");
    closed("syncPasswordChangeDialog");
    EXPECT_TRUE(next->done && !*next->outcome);
}

// --- The confirmation and the replace question ---------------------------------------------------

TEST_F(SyncDialogsGuiTest, TheConfirmationReturnsWhatWasTypedEvenNothing) {
    auto typed = startWaiting(dialogs.askSyncPasswordConfirmation());
    opened("confirmSyncPasswordDialog");
    EXPECT_EQ(title("confirmSyncPasswordDialog"), "Подтверждение");
    EXPECT_EQ(item("confirmSyncPasswordField").property("label").toString(),
              "Пароль sync-аккаунта");
    EXPECT_TRUE(masked(item("confirmSyncPasswordField")));
    EXPECT_EQ(texts({&item("confirmSyncPasswordCancel"), &item("confirmSyncPasswordSubmit")}),
              QStringList({"Отмена", "Отозвать другие"}));
    EXPECT_EQ(focusedName(), "confirmSyncPasswordField");
    typeKeys(" pw ");
    saveScreenshot(window(), "sync-confirm-password");
    key(Qt::Key_Return);
    closed("confirmSyncPasswordDialog");
    ASSERT_TRUE(typed->done && *typed->outcome);
    EXPECT_EQ(**typed->outcome, " pw ");

    auto empty = startWaiting(dialogs.askSyncPasswordConfirmation());
    opened("confirmSyncPasswordDialog");
    EXPECT_EQ(text("confirmSyncPasswordField"), "");
    tap("confirmSyncPasswordSubmit");
    closed("confirmSyncPasswordDialog");
    ASSERT_TRUE(empty->done && *empty->outcome);
    EXPECT_EQ(**empty->outcome, "");

    for (const bool escape : {true, false}) {
        auto cancelled = startWaiting(dialogs.askSyncPasswordConfirmation());
        opened("confirmSyncPasswordDialog");
        typeKeys("typed");
        if (escape) {
            key(Qt::Key_Escape);
        } else {
            tap("confirmSyncPasswordCancel");
        }
        closed("confirmSyncPasswordDialog");
        EXPECT_TRUE(cancelled->done && !*cancelled->outcome);
    }
}

TEST_F(SyncDialogsGuiTest, OnlyReplaceReplacesTheLocalVault) {
    struct Case {
        // The button to tap; empty: Escape.
        QString button;
        bool replace;
    };
    for (const Case& c : {Case{"replaceLocalVaultSubmit", true},
                          Case{"replaceLocalVaultCancel", false}, Case{"", false}}) {
        SCOPED_TRACE(c.button.toStdString());
        auto waiter = startWaiting(dialogs.confirmReplaceLocalVault());
        opened("replaceLocalVaultDialog");
        EXPECT_EQ(text("replaceLocalVaultText"),
                  "На этом устройстве уже есть vault. Заменить его облачным?");
        EXPECT_EQ(texts({&item("replaceLocalVaultCancel"), &item("replaceLocalVaultSubmit")}),
                  QStringList({"Отмена", "Заменить"}));
        if (c.replace) {
            saveScreenshot(window(), "sync-replace-local-vault");
        }
        if (c.button.isEmpty()) {
            key(Qt::Key_Escape);
        } else {
            tap(c.button);
        }
        closed("replaceLocalVaultDialog");
        ASSERT_TRUE(waiter->done);
        EXPECT_EQ(waiter->outcome, c.replace);
    }
}

// --- Keyboard and accessibility ------------------------------------------------------------------

struct Control {
    QString objectName;
    QString accessibleName;
};

struct WalkCase {
    const char* name;
    QString dialog;
    std::function<void(QmlSyncDialogs&)> open;
    // In the order Tab reaches them.
    QList<Control> controls;
};

TEST_F(SyncDialogsGuiTest, TabReachesEveryControlInOrderAndEachHasAnAccessibleName) {
    std::shared_ptr<DialogWaiter<std::optional<SyncDialogResult>>> sync;
    std::shared_ptr<DialogWaiter<std::optional<QString>>> typed;
    std::shared_ptr<DialogWaiter<bool>> replace;
    const QList<WalkCase> cases = {
        {"sync dialog without an account",
         "syncDialog",
         [&](QmlSyncDialogs& d) { sync = startWaiting(d.askSync(std::nullopt, QString())); },
         {{"syncServerField", "Адрес сервера"},
          {"syncEmailField", "Почта"},
          {"syncPasswordField", "Sync-пароль"},
          {"syncDeviceNameField", "Имя этого устройства"},
          {"syncCloseButton", "Закрыть"},
          {"syncResetPasswordButton", "Сбросить sync-пароль"},
          {"syncConnectButton", "Подключиться"}}},
        {"sync dialog with an account",
         "syncDialog",
         [&](QmlSyncDialogs& d) {
             sync = startWaiting(
                 d.askSync(syncAccount("a@b.c", "d1", 1), QStringLiteral("https://s")));
         },
         {{"syncPasswordField", "Sync-пароль для переподключения"},
          {"syncDeviceNameField", "Имя этого устройства"},
          {"syncChangePasswordButton", "Сбросить sync-пароль"},
          {"syncCloseButton", "Закрыть"},
          {"syncLogoutButton", "Отключить"},
          {"syncReconnectButton", "Переподключиться"},
          {"syncNowButton", "Синхронизировать сейчас"}}},
        {"new sync password",
         "syncPasswordChangeDialog",
         [&](QmlSyncDialogs& d) { typed = startWaiting(d.askNewSyncPassword()); },
         {{"newSyncPasswordField", "Новый sync-пароль"},
          {"repeatSyncPasswordField", "Повторите sync-пароль"},
          {"newSyncPasswordCancel", "Отмена"},
          {"newSyncPasswordSave", "Сохранить"}}},
        {"confirmation",
         "confirmSyncPasswordDialog",
         [&](QmlSyncDialogs& d) { typed = startWaiting(d.askSyncPasswordConfirmation()); },
         {{"confirmSyncPasswordField", "Пароль sync-аккаунта"},
          {"confirmSyncPasswordCancel", "Отмена"},
          {"confirmSyncPasswordSubmit", "Отозвать другие"}}},
        {"replace",
         "replaceLocalVaultDialog",
         [&](QmlSyncDialogs& d) { replace = startWaiting(d.confirmReplaceLocalVault()); },
         {{"replaceLocalVaultCancel", "Отмена"}, {"replaceLocalVaultSubmit", "Заменить"}}},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.open(dialogs);
        opened(c.dialog);
        QStringList order;
        for (const Control& control : c.controls) {
            order.append(control.objectName);
            EXPECT_EQ(accessibleName(item(control.objectName)), control.accessibleName)
                << control.objectName.toStdString();
        }
        const QStringList reached = tabRound(static_cast<int>(2 * c.controls.size() + 2));
        ASSERT_EQ(reached.size(), order.size()) << reached.join(", ").toStdString();
        // Round and round in the order shown, wherever the first Tab lands.
        const qsizetype start = order.indexOf(reached.first());
        ASSERT_GE(start, 0);
        EXPECT_EQ(reached, order.mid(start) + order.mid(0, start));
        key(Qt::Key_Escape);
        closed(c.dialog);
    }
    EXPECT_TRUE(sync->done && typed->done && replace->done);
}

TEST_F(SyncDialogsGuiTest, EveryDialogReadsWellPressesAndKeepsItsPasswordsMasked) {
    std::shared_ptr<DialogWaiter<std::optional<SyncDialogResult>>> sync;
    std::shared_ptr<DialogWaiter<std::optional<QString>>> typed;
    std::shared_ptr<DialogWaiter<bool>> replace;
    struct Screen {
        const char* name;
        QString dialog;
        std::function<void(QmlSyncDialogs&)> open;
        // Masked fields, typed into so that a reader that gives them away is caught.
        QStringList masked;
    };
    const QList<Screen> screens = {
        {"connect",
         "syncDialog",
         [&](QmlSyncDialogs& d) { sync = startWaiting(d.askSync(std::nullopt, QString())); },
         {"syncPasswordField"}},
        {"account",
         "syncDialog",
         [&](QmlSyncDialogs& d) {
             sync = startWaiting(
                 d.askSync(syncAccount("a@b.c", "d1", 1), QStringLiteral("https://s")));
         },
         {"syncPasswordField"}},
        {"new-password",
         "syncPasswordChangeDialog",
         [&](QmlSyncDialogs& d) { typed = startWaiting(d.askNewSyncPassword()); },
         {"newSyncPasswordField", "repeatSyncPasswordField"}},
        {"confirm",
         "confirmSyncPasswordDialog",
         [&](QmlSyncDialogs& d) { typed = startWaiting(d.askSyncPasswordConfirmation()); },
         {"confirmSyncPasswordField"}},
        {"replace",
         "replaceLocalVaultDialog",
         [&](QmlSyncDialogs& d) { replace = startWaiting(d.confirmReplaceLocalVault()); },
         {}},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        const auto show = [&] {
            TearDown();
            SetUp();
            screen.open(dialogs);
            opened(screen.dialog);
            for (const QString& field : screen.masked) {
                ASSERT_TRUE(masked(item(field)));
                typeInto(window(), item(field), "тайный пароль");
            }
        };
        expectReadable(show, screen.dialog,
                       {.screenshot = QStringLiteral("sync-reading-%1").arg(screen.name)});
    }
}

// --- The top bar's sync button -------------------------------------------------------------------

// The open vault's page and its top bar over a workspace with a scripted core.
class SyncButtonGuiTest : public WindowFixture {
protected:
    void SetUp() override {
        _clipboard = std::make_unique<CopiedValueGuard>(_clipboardService, std::chrono::hours(1));
        AppDurations durations;
        durations.localSaveDebounce = std::chrono::hours(1);
        _home = std::make_unique<VaultHomeState>(vaultWith({}),
                                                 VaultWorkspaceServices{.backend = _backend,
                                                                        .dialogs = _dialogs,
                                                                        .clipboard = *_clipboard,
                                                                        .lock = [] {},
                                                                        .durations = durations});
    }
    void TearDown() override {
        closeWindow();
        _home.reset();
        QCoreApplication::processEvents();
    }

    VaultHomeState& home() { return *_home; }
    QmlWorkspaceDialogs& workspaceDialogs() { return _dialogs; }

private:
    FakeWorkspaceBackend _backend;
    QmlWorkspaceDialogs _dialogs;
    FakeClipboard _clipboardService;
    std::unique_ptr<CopiedValueGuard> _clipboard;
    std::unique_ptr<VaultHomeState> _home;
};

TEST_F(SyncButtonGuiTest, ThePagesSyncButtonSitsBeforeSettingsAndLockAndFollowsTheSyncState) {
    showWindow(QStringLiteral("VaultHomePage"),
               {{QStringLiteral("home"), QVariant::fromValue(&home())},
                {QStringLiteral("dialogs"), QVariant::fromValue(&workspaceDialogs())}},
               QSize(1000, 600));
    QQuickItem& sync = item("syncButton");
    EXPECT_EQ(sync.property("toolTip").toString(), "Синхронизировать");
    EXPECT_EQ(accessibleName(sync), "Синхронизировать");
    EXPECT_EQ(sync.isEnabled(), !home().sync()->syncing());
    EXPECT_EQ(findVisibleItem(window(), "syncBusyIndicator"), nullptr);
    const qreal syncX = sync.mapToScene({0, 0}).x();
    EXPECT_LT(item("spaceSwitch").mapToScene({0, 0}).x(), syncX);
    EXPECT_LT(syncX, item("settingsButton").mapToScene({0, 0}).x());
    EXPECT_LT(item("settingsButton").mapToScene({0, 0}).x(),
              item("lockButton").mapToScene({0, 0}).x());
}

TEST_F(SyncButtonGuiTest, WhileSyncingTheButtonIsDisabledAndTurns) {
    showWindow(QStringLiteral("WorkspaceTopBar"),
               {{QStringLiteral("workspace"), QVariant::fromValue(home().workspace())},
                {QStringLiteral("syncing"), false}},
               QSize(900, 64));
    QQuickItem& bar = item("workspaceTopBar");
    QSignalSpy requested(&bar, SIGNAL(syncRequested()));
    QQuickItem& sync = item("syncButton");
    EXPECT_TRUE(sync.isEnabled());
    EXPECT_EQ(findVisibleItem(window(), "syncBusyIndicator"), nullptr);
    saveScreenshot(window(), "sync-top-bar");
    EXPECT_EQ(iconSource(sync), "qrc:/icons/sync.svg");
    tap(sync);
    EXPECT_EQ(requested.size(), 1);

    window().setProperty("syncing", true);
    ASSERT_TRUE(waitUntil([&] { return !sync.isEnabled(); }));
    QQuickItem& busy = item("syncBusyIndicator");
    EXPECT_TRUE(busy.property("running").toBool());
    EXPECT_EQ(iconSource(sync), "");
    // The spinner fades in; the picture is taken once it shows.
    ASSERT_TRUE(waitUntil([&] {
        auto* spinner = busy.property("contentItem").value<QQuickItem*>();
        return spinner != nullptr && spinner->opacity() == 1.0;
    }));
    saveScreenshot(window(), "sync-top-bar-syncing");
    tap(sync);
    EXPECT_EQ(requested.size(), 1);
    // In the narrowest window the spinner still sits inside its button, and the bar holds the lock.
    resize(QSize(400, 64));
    const QRectF button = sync.mapRectToScene(sync.boundingRect());
    EXPECT_TRUE(button.contains(busy.mapRectToScene(busy.boundingRect())));
    QQuickItem& lock = item("lockButton");
    EXPECT_LE(lock.mapToScene(QPointF(lock.width(), 0)).x(), 400);
    saveScreenshot(window(), "sync-top-bar-syncing-400");

    window().setProperty("syncing", false);
    ASSERT_TRUE(waitUntil([&] { return sync.isEnabled(); }));
    EXPECT_EQ(findVisibleItem(window(), "syncBusyIndicator"), nullptr);
    // Reachable by keyboard, and Space presses it.
    sync.forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&window(), Qt::Key_Space);
    EXPECT_EQ(requested.size(), 2);
}

// --- In the whole app ----------------------------------------------------------------------------

// The whole app as the window program starts it.
class SyncDialogsAppTest : public AppFixture {};

TEST_F(SyncDialogsAppTest, TheDialogsShowOverTheAccessPageAndOverTheWorkspace) {
    startApp({.sodiumLibraryName = SodiumLibrary::defaultName(), .size = QSize(1100, 760)});
    // The app frame exists once the access page shows.
    item("masterPasswordField");
    QmlSyncDialogs& dialogs = *bootstrap().app()->syncDialogs();

    auto overAccess =
        startWaiting(dialogs.askSync(std::nullopt, QStringLiteral("https://sync.local")));
    ASSERT_TRUE(waitForPopup(window(), "syncDialog", true));
    settle();
    EXPECT_EQ(text(item("syncServerField")), "https://sync.local");
    saveScreenshot(window(), "sync-dialog-over-access");
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), "syncDialog", false));
    EXPECT_TRUE(overAccess->done && !*overAccess->outcome);

    submitNewVault("пароль-1234", "my long recovery key");
    item("lockButton");

    auto overWorkspace = startWaiting(dialogs.askSync(syncAccount("me@example.org", "dev-9", 12),
                                                      QStringLiteral("https://sync.local")));
    ASSERT_TRUE(waitForPopup(window(), "syncDialog", true));
    settle();
    saveScreenshot(window(), "sync-dialog-over-workspace");
    click(window(), item("syncNowButton"));
    ASSERT_TRUE(waitForPopup(window(), "syncDialog", false));
    ASSERT_TRUE(overWorkspace->done && *overWorkspace->outcome);
    EXPECT_EQ((*overWorkspace->outcome)->action, SyncDialogAction::upload);
}

}  // namespace
}  // namespace nimbral::test
