// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "AppWindowTest.h"

#include "support/gui/gui_test_window.h"

#include <QDir>
#include <QTest>

namespace nimbral::test {

const QString AppWindowTest::masterPassword = QStringLiteral("пароль-1234");

void AppWindowTest::SetUp() {
    ASSERT_TRUE(_folder.isValid());
    ASSERT_TRUE(QDir(_folder.path()).mkdir(QStringLiteral("home")));
}

void AppWindowTest::start(const AppDurations& durations, QSize size) {
    startApp({.vaultFile = _folder.filePath(QStringLiteral("home/vault.json")),
              .size = size,
              .durations = durations});
}

void AppWindowTest::type(const QString& objectName, const QString& text) {
    typeInto(window(), item(objectName), text);
}

void AppWindowTest::createVault() {
    submitNewVault(masterPassword);
    item(QStringLiteral("vaultHomePage"));
}

void AppWindowTest::unlock() {
    type(QStringLiteral("masterPasswordField"), masterPassword);
    QTest::keyClick(&window(), Qt::Key_Return);
    item(QStringLiteral("vaultHomePage"));
}

void AppWindowTest::send(const QStringList& lines) {
    type(QStringLiteral("composerField"), lines.first());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QTest::keyClick(&window(), Qt::Key_Return);
        typeKeys(lines[i]);
    }
    QTest::keyClick(&window(), Qt::Key_Return, Qt::ControlModifier);
}

QStringList AppWindowTest::shownLines() {
    settle();
    return texts(inViewOrder(visibleItems(QStringLiteral("messageLineText"))));
}

bool AppWindowTest::accessScreenShown() {
    return waitUntil([&] {
        return findVisibleItem(window(), QStringLiteral("masterPasswordField")) != nullptr;
    });
}

}  // namespace nimbral::test
