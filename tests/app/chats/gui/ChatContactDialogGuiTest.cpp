// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ChatsTestSupport.h"
#include "SyncDialogsTestSupport.h"
#include "app/chats/QmlChatDialogs.h"
#include "support/gui/WindowFixture.h"

#include <QAccessible>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

const QString emailRequired = QString::fromUtf16(QmlChatDialogs::emailRequired);

QString accessibleName(QQuickItem& item) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&item);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

// The contact dialog (ChatDialogsHost) in a real window over a real presenter.
class ChatContactDialogTest : public WindowFixture {
protected:
    void SetUp() override {
        showWindow(QStringLiteral("ChatDialogsHost"),
                   {{QStringLiteral("dialogs"), QVariant::fromValue(&dialogs)}}, QSize(900, 640));
    }
    void TearDown() override {
        closeWindow();
        dialogs.dismissAll();
    }

    QString focusedName() {
        QQuickItem* focused = window().activeFocusItem();
        return focused != nullptr ? focused->objectName() : QString();
    }
    QObject& popup() {
        QObject* found = window().findChild<QObject*>(QStringLiteral("chatContactDialog"));
        if (found == nullptr) {
            throw std::runtime_error("no contact dialog");
        }
        return *found;
    }
    void opened() {
        ASSERT_TRUE(waitForPopup(window(), "chatContactDialog", true));
        settle();
    }
    void closed() { ASSERT_TRUE(waitForPopup(window(), "chatContactDialog", false)); }
    void key(Qt::Key key) { QTest::keyClick(&window(), key); }
    bool errorShown() {
        settle();
        return findVisibleItem(window(), "chatContactError") != nullptr;
    }

    QmlChatDialogs dialogs;
};

TEST_F(ChatContactDialogTest, ByKeyboardNameTabEmailEnterWithTheErrorUntilTheEmailIsOne) {
    auto waiter = startWaiting(dialogs.askContact());
    opened();
    EXPECT_EQ(popup().property("title").toString(), "Добавить контакт");
    EXPECT_EQ(item("chatContactNameField").property("label").toString(), "Имя");
    EXPECT_EQ(item("chatContactEmailField").property("label").toString(), "Email");
    EXPECT_EQ(text(item("chatContactCancel")), "Отмена");
    EXPECT_EQ(text(item("chatContactAdd")), "Добавить");
    EXPECT_FALSE(errorShown());
    EXPECT_EQ(focusedName(), "chatContactNameField");
    saveScreenshot(window(), "chat-contact-dialog");

    typeKeys(" Анна ");
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedName(), "chatContactEmailField");
    typeKeys(" a@bc");
    key(Qt::Key_Return);
    EXPECT_FALSE(waiter->done);
    EXPECT_TRUE(popup().property("opened").toBool());
    ASSERT_TRUE(errorShown());
    EXPECT_EQ(text(item("chatContactError")), emailRequired);
    saveScreenshot(window(), "chat-contact-dialog-error");
    // Typing leaves the error until the next submit.
    typeKeys("d");
    EXPECT_TRUE(errorShown());
    key(Qt::Key_Return);
    closed();
    ASSERT_TRUE(waiter->done);
    EXPECT_EQ(*waiter->outcome, (ChatContactDraft{"Анна", "a@bcd"}));
}

TEST_F(ChatContactDialogTest, CancelEscapeAndTheAddButtonAndNothingTypedSurvives) {
    struct Case {
        const char* name;
        // Empty: Escape.
        QString button;
        bool added;
    };
    const QList<Case> cases = {
        {"cancel", "chatContactCancel", false},
        {"escape", "", false},
        {"add", "chatContactAdd", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto waiter = startWaiting(dialogs.askContact());
        opened();
        EXPECT_EQ(text(item("chatContactNameField")), "");
        EXPECT_EQ(text(item("chatContactEmailField")), "");
        // The error of the last opening is gone too.
        EXPECT_FALSE(errorShown());
        enter(item("chatContactEmailField"), "bob@example.org");
        if (c.button.isEmpty()) {
            key(Qt::Key_Escape);
        } else {
            tap(c.button);
        }
        closed();
        ASSERT_TRUE(waiter->done);
        if (c.added) {
            EXPECT_EQ(*waiter->outcome, (ChatContactDraft{"bob@example.org", "bob@example.org"}));
        } else {
            EXPECT_EQ(*waiter->outcome, std::nullopt);
        }
        // Leaves an error behind for the next opening to clear.
        auto refused = startWaiting(dialogs.askContact());
        opened();
        tap("chatContactAdd");
        ASSERT_TRUE(errorShown());
        key(Qt::Key_Escape);
        closed();
        ASSERT_TRUE(refused->done);
    }
}

TEST_F(ChatContactDialogTest, EveryControlIsNamedAndReachableByTabAndALockClosesTheDialog) {
    auto waiter = startWaiting(dialogs.askContact());
    opened();
    QStringList reached;
    for (int i = 0; i < 8; ++i) {
        key(Qt::Key_Tab);
        QQuickItem* focused = window().activeFocusItem();
        if (focused != nullptr && !reached.contains(focused->objectName())) {
            reached.append(focused->objectName());
            EXPECT_FALSE(accessibleName(*focused).isEmpty()) << focused->objectName().toStdString();
        }
    }
    EXPECT_EQ(reached, QStringList({"chatContactEmailField", "chatContactCancel", "chatContactAdd",
                                    "chatContactNameField"}));
    EXPECT_EQ(accessibleName(item("chatContactNameField")), "Имя");
    EXPECT_EQ(accessibleName(item("chatContactEmailField")), "Email");
    // The vault locked: the presenter ends the ask and the dialog goes.
    dialogs.dismissAll();
    closed();
    ASSERT_TRUE(waiter->done);
    EXPECT_EQ(*waiter->outcome, std::nullopt);
}

TEST_F(ChatContactDialogTest, TheDialogReadsWellWithAndWithoutItsErrorAndPresses) {
    for (const bool withError : {false, true}) {
        SCOPED_TRACE(withError);
        std::shared_ptr<DialogWaiter<std::optional<ChatContactDraft>>> waiter;
        const auto show = [&] {
            TearDown();
            SetUp();
            waiter = startWaiting(dialogs.askContact());
            opened();
            typeKeys("Анна");
            if (withError) {
                key(Qt::Key_Tab);
                typeKeys("не почта");
                key(Qt::Key_Return);
                ASSERT_TRUE(errorShown());
            }
        };
        expectReadable(
            show, "chatContactDialog",
            {.screenshot =
                 QStringLiteral("chat-contact-reading-%1").arg(withError ? "error" : "typed")});
    }
}

}  // namespace
}  // namespace nimbral::test
