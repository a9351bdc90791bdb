// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Lines holding a one-time code key in a bubble: the current code in groups with its countdown,
// the key masked behind the eye, and the copy of the code.
#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

namespace nimbral::test {
namespace {

// RFC 6238's SHA-1 and SHA-256 seeds in Base32; at 1111111109 their codes are 07081804 and
// 68084774, at 1111111111 14050471 and 67062674.
const QString sha1Key = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
const QString sha256Key = QStringLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA");
const QString sha256Uri =
    "otpauth://totp/ACME:bob?secret=" + sha256Key + "&algorithm=SHA256&digits=8&issuer=ACME";
const QString mask = QStringLiteral("••••••••");

VaultEntry codesEntry() {
    return messageEntry("a", "main", "GitHub", localTime("2025-03-05T10:00:00"),
                        {"GitHub", "логин: ivan", "totp: " + sha1Key, sha256Uri});
}

Vault codesVault() {
    return vaultWith(
        {codesEntry(), messageEntry("b", "main", "Почта", localTime("2025-03-04T10:00:00"),
                                    {"Почта", "логин: ivan@mail.example"})});
}

class TotpLineGuiTest : public WorkspaceWindowTest {
protected:
    // Shows the vault with the codes' clock at `seconds`, read every few milliseconds.
    void showAt(const Vault& vault, qint64 seconds) {
        show(vault);
        setSeconds(seconds);
        ws().messages()->codeClock()->setClock(
            [this] { return Timestamp::fromMicrosecondsSinceEpoch(_micros, true); },
            std::chrono::milliseconds(5));
    }
    void setSeconds(qint64 seconds) { _micros = seconds * 1000000; }
    TotpCodeClock& codeClock() { return *ws().messages()->codeClock(); }

    QStringList shown(const QString& objectName) {
        return texts(inViewOrder(visibleItems(objectName)));
    }
    bool codesAre(const QStringList& codes, const QStringList& secondsLeft) {
        return waitUntil([&] {
            return shown("oneTimeCodeText") == codes &&
                   shown("oneTimeCodeSecondsLeft") == secondsLeft;
        });
    }

    bool reads(const QString& part) {
        for (const QString& read : everythingRead(window())) {
            if (read.contains(part, Qt::CaseInsensitive)) {
                return true;
            }
        }
        return false;
    }

private:
    qint64 _micros = 0;
};

TEST_F(TotpLineGuiTest, ACodeShowsInGroupsWithItsCountdownAndFollowsTheClock) {
    showAt(codesVault(), 1111111109);
    EXPECT_EQ(shown("messageLineText"), QStringList({"GitHub", "логин: ivan", "totp: " + mask, mask,
                                                     "Почта", "логин: ivan@mail.example"}));
    ASSERT_TRUE(codesAre({"081 804", "6808 4774"}, {"1", "1"}));
    saveScreenshot(window(), "totp-line-codes");

    // The next period: both codes change, and the countdown starts again.
    setSeconds(1111111111);
    ASSERT_TRUE(codesAre({"050 471", "6706 2674"}, {"29", "29"}));
    // The key stays masked throughout.
    EXPECT_EQ(shown("messageLineText")[2], "totp: " + mask);
    EXPECT_EQ(shown("messageLineText")[3], mask);
}

TEST_F(TotpLineGuiTest, TheCopyButtonAndEnterCopyTheCodeThroughTheGuard) {
    showAt(codesVault(), 1111111109);
    ASSERT_TRUE(codesAre({"081 804", "6808 4774"}, {"1", "1"}));
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QList<QQuickItem*> copies = inViewOrder(visibleItems("copyLineButton"));
    ASSERT_EQ(copies.size(), 6);
    struct Case {
        int line;
        QString copied;
    };
    const Case cases[] = {{2, "081804"}, {3, "68084774"}, {1, "ivan"}};
    for (const Case& c : cases) {
        clipboard->setText("before");
        tap(*copies[c.line]);
        EXPECT_EQ(clipboard->text(), c.copied) << c.line;
        ASSERT_NE(clipboard->mimeData(), nullptr);
        EXPECT_EQ(clipboard->mimeData()->data("x-kde-passwordManagerHint"), "secret") << c.line;
    }

    // The code of the moment, from the keyboard too.
    setSeconds(1111111111);
    ASSERT_TRUE(codesAre({"050 471", "6706 2674"}, {"29", "29"}));
    tap(item("searchField"));
    QTest::keyClick(&window(), Qt::Key_Tab);
    QTest::keyClick(&window(), Qt::Key_Down);
    QTest::keyClick(&window(), Qt::Key_Down);
    ASSERT_EQ(text(*window().activeFocusItem()), "totp: " + mask);
    QTest::keyClick(&window(), Qt::Key_Return);
    EXPECT_EQ(clipboard->text(), "050471");
}

TEST_F(TotpLineGuiTest, TheEyeShowsTheKeyAndTheCodeStays) {
    showAt(codesVault(), 1111111109);
    ASSERT_TRUE(codesAre({"081 804", "6808 4774"}, {"1", "1"}));
    const QList<QQuickItem*> eyes = inViewOrder(visibleItems("revealLineButton"));
    ASSERT_EQ(eyes.size(), 2);
    EXPECT_EQ(eyes[0]->property("toolTip").toString(), "Показать");
    tap(*eyes[1]);
    ASSERT_TRUE(waitUntil([&] { return shown("messageLineText")[3] == sha256Uri; }));
    EXPECT_EQ(eyes[1]->property("toolTip").toString(), "Скрыть");
    EXPECT_EQ(shown("messageLineText")[2], "totp: " + mask);
    EXPECT_EQ(shown("oneTimeCodeText"), QStringList({"081 804", "6808 4774"}));
    saveScreenshot(window(), "totp-line-key-shown");
    tap(*eyes[1]);
    ASSERT_TRUE(waitUntil([&] { return shown("messageLineText")[3] == mask; }));
}

TEST_F(TotpLineGuiTest, TheClockRunsOnlyWhileACodeIsOnScreen) {
    showAt(codesVault(), 1111111109);
    ASSERT_TRUE(codesAre({"081 804", "6808 4774"}, {"1", "1"}));
    EXPECT_TRUE(codeClock().running());
    // A search that leaves only the entry without codes: nothing to count down.
    ws().setQuery(QStringLiteral("Почта"));
    ASSERT_TRUE(waitUntil([&] { return shown("messageLineText").size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return !codeClock().running(); }));
    ws().setQuery(QString());
    ASSERT_TRUE(waitUntil([&] { return codeClock().running(); }));
    ASSERT_TRUE(codesAre({"081 804", "6808 4774"}, {"1", "1"}));

    // A vault without codes never starts it.
    TearDown();
    showAt(vaultWith({messageEntry("b", "main", "Почта", localTime("2025-03-04T10:00:00"),
                                   {"Почта", "пароль: x"})}),
           1111111109);
    settle();
    EXPECT_FALSE(codeClock().running());
}

TEST_F(TotpLineGuiTest, ACodeIsReadAndItsKeyOnlyAsTheMask) {
    // One entry: only the current bubble's buttons are reached by Tab.
    const auto showBubble = [&] {
        TearDown();
        showAt(vaultWith({codesEntry()}), 1111111109);
        ASSERT_TRUE(codesAre({"081 804", "6808 4774"}, {"1", "1"}));
    };
    expectReadable(showBubble, QStringLiteral("messageList"),
                   {.screenshot = QStringLiteral("totp-line-read")});
    showBubble();
    enableAccessibility();
    EXPECT_TRUE(reads("081 804"));
    EXPECT_TRUE(reads("6808 4774"));
    EXPECT_TRUE(reads("totp: " + mask));
    EXPECT_FALSE(reads(sha1Key));
    EXPECT_FALSE(reads(sha256Key));
    EXPECT_FALSE(reads("otpauth"));
}

}  // namespace
}  // namespace nimbral::test
