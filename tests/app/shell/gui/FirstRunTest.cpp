// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The whole app as a new user meets it: where the keyboard focus is after each step (nobody has to
// click before typing), and a start that prints no QML warning.
#include "AppWindowTest.h"
#include "app/shell/QuillboxApp.h"
#include "support/gui/gui_test_window.h"

#include <QAccessibleActionInterface>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

// Collects what the app prints about its QML while it lives (warnings of the engine, binding
// loops, type errors) and gives the handler before it back afterwards.
class QmlOutput {
public:
    QmlOutput() {
        _lines = {};
        _previous = qInstallMessageHandler(&QmlOutput::handle);
    }
    ~QmlOutput() { qInstallMessageHandler(_previous); }
    QmlOutput(const QmlOutput&) = delete;
    QmlOutput& operator=(const QmlOutput&) = delete;

    static QStringList lines() { return _lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        const QString category = QString::fromLatin1(context.category);
        const bool fromQml =
            message.contains(QStringLiteral(".qml")) || message.contains(QStringLiteral("qrc:/")) ||
            category == QStringLiteral("qml") || category == QStringLiteral("js") ||
            category.startsWith(QStringLiteral("qt.qml"));
        if (type != QtDebugMsg && type != QtInfoMsg && fromQml) {
            _lines.append(message);
        }
        if (_previous != nullptr) {
            _previous(type, context, message);
        }
    }

    static inline QStringList _lines;
    static inline QtMessageHandler _previous = nullptr;
};

class FirstRunTest : public AppWindowTest {
protected:
    // The item that holds the keyboard focus, once the window has settled.
    QQuickItem* focused() {
        settle();
        return window().activeFocusItem();
    }
    bool focusOn(const QString& objectName) {
        return waitUntil([&] {
            QQuickItem* item = window().activeFocusItem();
            return item != nullptr && item->objectName() == objectName;
        });
    }
    QString focusedName() {
        QQuickItem* item = focused();
        return item == nullptr ? QStringLiteral("<nothing>")
                               : QStringLiteral("%1 \"%2\"")
                                     .arg(QString::fromLatin1(item->metaObject()->className()),
                                          item->objectName());
    }
    // A screen reader's press: it moves no focus, unlike a click.
    void press(const QString& objectName) {
        const AccessibleNode node = accessibleNode(item(objectName));
        ASSERT_NE(node.node, nullptr);
        ASSERT_NE(node.node->actionInterface(), nullptr);
        node.node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
};

TEST_F(FirstRunTest, TheFocusIsWhereTheUserTypesNextAfterEachStep) {
    start();
    // Typing at once, without a click, goes into the master password.
    item(QStringLiteral("masterPasswordField"));
    ASSERT_TRUE(focusOn(QStringLiteral("masterPasswordField"))) << focusedName().toStdString();
    saveScreenshot(window(), QStringLiteral("first-run-focus-at-start"));
    typeKeys(masterPassword);
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(focusOn(QStringLiteral("masterPasswordConfirmationField")));
    typeKeys(masterPassword);
    // "Создать vault" by a screen reader's press: its button is disabled while the vault is made.
    press(QStringLiteral("mainButton"));
    item(QStringLiteral("vaultHomePage"));
    EXPECT_TRUE(focusOn(QStringLiteral("composerField"))) << focusedName().toStdString();
    saveScreenshot(window(), QStringLiteral("first-run-focus-after-create"));

    press(QStringLiteral("lockButton"));
    ASSERT_TRUE(accessScreenShown());
    EXPECT_TRUE(focusOn(QStringLiteral("masterPasswordField"))) << focusedName().toStdString();
    saveScreenshot(window(), QStringLiteral("first-run-focus-after-lock"));

    // A wrong password, by a click on "Открыть vault", which takes the focus and is disabled
    // while the vault is tried: the error shows and the field is ready for the next try.
    typeKeys(QStringLiteral("wrong"));
    click(window(), item(QStringLiteral("mainButton")));
    item(QStringLiteral("errorLabel"));
    EXPECT_TRUE(focusOn(QStringLiteral("masterPasswordField"))) << focusedName().toStdString();
    saveScreenshot(window(), QStringLiteral("first-run-focus-after-error"));

    QTest::keyClick(&window(), Qt::Key_A, Qt::ControlModifier);
    typeKeys(masterPassword);
    press(QStringLiteral("mainButton"));
    item(QStringLiteral("vaultHomePage"));
    EXPECT_TRUE(focusOn(QStringLiteral("composerField"))) << focusedName().toStdString();

    // A lock from the keyboard (Tab to the lock button would do the same as its click).
    click(window(), item(QStringLiteral("lockButton")));
    ASSERT_TRUE(accessScreenShown());
    EXPECT_TRUE(focusOn(QStringLiteral("masterPasswordField"))) << focusedName().toStdString();
}

TEST_F(FirstRunTest, FromTheSmallestWindowSizeOnEveryTopBarControlIsInside) {
    start();
    createVault();
    // The smallest size the window allows (a phone's narrow one where it sets none), and widths
    // around the one where the space switch turns compact.
    const QSize smallest = window().minimumSize().expandedTo(QSize(360, 480));
    for (const int width : {smallest.width(), 519, 520, 600, 700}) {
        const QSize size(std::max(width, smallest.width()), smallest.height());
        SCOPED_TRACE(size.width());
        resize(size);
        saveScreenshot(window(), QStringLiteral("first-run-top-bar-%1").arg(size.width()));
        const QRectF inside(QPointF(0, 0), QSizeF(window().width(), window().height()));
        qreal rightOfLast = 0;
        for (const char* name : {"spaceSwitch", "syncButton", "settingsButton", "lockButton"}) {
            SCOPED_TRACE(name);
            QQuickItem& control = item(QString::fromLatin1(name));
            const QRectF rect =
                control.mapRectToScene(QRectF(0, 0, control.width(), control.height()));
            EXPECT_TRUE(inside.contains(rect))
                << rect.left() << ".." << rect.right() << " in " << inside.width();
            // Each whole, after the one before it.
            EXPECT_GE(rect.left(), rightOfLast);
            rightOfLast = rect.right();
        }
    }
}

TEST_F(FirstRunTest, AStartCreateLockAndUnlockPrintNoQmlWarning) {
    const QmlOutput output;
    // The window program's own first size.
    start({}, QSize(1280, 720));
    item(QStringLiteral("masterPasswordField"));
    createVault();
    send({"Почта", "логин ivan"});
    tap(QStringLiteral("settingsButton"));
    ASSERT_TRUE(waitForPopup(window(), QStringLiteral("settingsDialog"), true));
    QTest::keyClick(&window(), Qt::Key_Escape);
    ASSERT_TRUE(waitForPopup(window(), QStringLiteral("settingsDialog"), false));
    tap(QStringLiteral("lockButton"));
    ASSERT_TRUE(accessScreenShown());
    unlock();
    settle();
    stopApp();
    EXPECT_EQ(QmlOutput::lines(), QStringList());
}

}  // namespace
}  // namespace nimbral::test
