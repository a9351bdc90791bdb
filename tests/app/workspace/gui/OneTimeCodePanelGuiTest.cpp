// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// "Добавить одноразовый код" in the password generator's panel: a key typed in, or read from a QR
// code in an image file or on the clipboard, becomes the line "totp: otpauth://…".
#include "WorkspaceTestSupport.h"
#include "WorkspaceWindowTest.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {
namespace {

const QString uri =
    QStringLiteral("otpauth://totp/ACME:bob?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=ACME");

class OneTimeCodePanelGuiTest : public WorkspaceWindowTest {
protected:
    void openPanel() {
        tap("passwordGeneratorButton");
        ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", true));
    }
    // The QR code of the text as a PNG file drawn by Debian's qrencode.
    QString qrPng(const QString& text) {
        const QString path = _dir.filePath("code.png");
        QProcess qrencode;
        qrencode.start("qrencode", {"-t", "PNG", "-s", "6", "-o", path, text});
        EXPECT_TRUE(qrencode.waitForFinished(10000)) << "qrencode (scripts/setup installs it)";
        return path;
    }
    QString composerText() { return ws().composer()->text(); }

    QTemporaryDir _dir;
};

TEST_F(OneTimeCodePanelGuiTest, ATypedSecretBecomesAnOtpauthLine) {
    show(vaultWith({}));
    enter(item("composerField"), "GitHub");
    openPanel();
    // Something that is no key: the panel stays and says why.
    enter(item("oneTimeCodeInput"), "hello world");
    tap("oneTimeCodeInsert");
    EXPECT_EQ(
        text(item("oneTimeCodeError")),
        QString::fromUtf16(
            u"Это не ключ одноразового кода: нужен секрет Base32 или ссылка otpauth://totp/…"));
    EXPECT_EQ(composerText(), "GitHub");
    saveScreenshot(window(), "one-time-code-panel-error");

    QQuickItem& field = item("oneTimeCodeInput");
    tap(field);
    QMetaObject::invokeMethod(&field, "selectAll");
    typeKeys("gezd gnbv gy3t qojq");
    EXPECT_TRUE(findVisibleItem(window(), "oneTimeCodeError") == nullptr);
    // Enter in the field adds the key, not the password.
    QTest::keyClick(&window(), Qt::Key_Return);
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", false));
    EXPECT_EQ(composerText(), "GitHub\ntotp: otpauth://totp/?secret=GEZDGNBVGY3TQOJQ");
}

TEST_F(OneTimeCodePanelGuiTest, AQrCodeFromTheClipboardOrAFileFillsTheKey) {
    show(vaultWith({}));
    openPanel();
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("no image");
    tap("oneTimeCodeFromClipboard");
    EXPECT_EQ(text(item("oneTimeCodeError")),
              QString::fromUtf16(u"В буфере обмена нет изображения."));

    const QImage image(qrPng(uri));
    ASSERT_FALSE(image.isNull());
    clipboard->setImage(image);
    tap("oneTimeCodeFromClipboard");
    ASSERT_TRUE(waitUntil([&] { return text(item("oneTimeCodeInput")) == uri; }));
    saveScreenshot(window(), "one-time-code-panel-qr");
    tap("oneTimeCodeInsert");
    ASSERT_TRUE(waitForPopup(window(), "passwordGeneratorPanel", false));
    EXPECT_EQ(composerText(), "totp: " + uri);

    // From a file the user picks.
    ws().composer()->clear();
    const QString other = QStringLiteral("otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ&digits=8");
    const QString path = qrPng(other);
    QObject::connect(
        fileDialogs.get(), &QmlFileDialogs::openRequested, fileDialogs.get(),
        [&] { fileDialogs->acceptOpen(QUrl::fromLocalFile(path)); }, Qt::QueuedConnection);
    openPanel();
    tap("oneTimeCodeFromFile");
    ASSERT_TRUE(waitUntil([&] { return text(item("oneTimeCodeInput")) == other; }));

    // A picture without a code.
    QImage blank(120, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    ASSERT_TRUE(blank.save(path));
    tap("oneTimeCodeFromFile");
    ASSERT_TRUE(waitUntil([&] {
        return findVisibleItem(window(), "oneTimeCodeError") != nullptr &&
               text(item("oneTimeCodeError")) ==
                   QString::fromUtf16(u"На изображении нет QR-кода одноразового кода.");
    }));
}

TEST_F(OneTimeCodePanelGuiTest, ThePanelWithItsKeyIsRead) {
    const auto showPanel = [&] {
        TearDown();
        show(vaultWith({}));
        openPanel();
    };
    expectReadable(showPanel, QStringLiteral("passwordGeneratorPanel"),
                   {.screenshot = QStringLiteral("one-time-code-panel")});
}

}  // namespace
}  // namespace nimbral::test
