// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/gui/WindowFixture.h"

#include "app/shell/AppQmlModules.h"
#include "support/gui/AppQml.h"

#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace nimbral::test {

namespace {

// The app's window around the content, which takes each property from the window.
QByteArray windowQml(const QString& content, const QVariantMap& properties) {
    QString declarations;
    QString bindings;
    for (auto it = properties.keyBegin(); it != properties.keyEnd(); ++it) {
        declarations += QStringLiteral("    required property var %1\n").arg(*it);
        bindings += QStringLiteral("        %1: window.%1\n").arg(*it);
    }
    return QStringLiteral(
               "import QtQuick\n"
               "%1\n"
               "AppWindow {\n"
               "    id: window\n"
               "%2"
               "    %3 {\n"
               "        anchors.fill: parent\n"
               "%4"
               "    }\n"
               "}\n")
        .arg(QString::fromLatin1(appqml::imports), declarations, content, bindings)
        .toUtf8();
}

}  // namespace

WindowFixture::WindowFixture() = default;

WindowFixture::~WindowFixture() {
    closeWindow();
}

void WindowFixture::showWindow(const QString& content, const QVariantMap& properties, QSize size) {
    QStringList errors;
    auto engine = std::make_unique<QQmlApplicationEngine>();
    addAppQmlModules(*engine);
    const QMetaObject::Connection collecting = QObject::connect(
        engine.get(), &QQmlEngine::warnings, [&](const QList<QQmlError>& warnings) {
            for (const QQmlError& warning : warnings) {
                errors.append(warning.toString());
            }
        });
    engine->setInitialProperties(properties);
    engine->loadData(windowQml(content, properties),
                     QUrl(QStringLiteral("qrc:/%1-test-window.qml").arg(content)));
    ASSERT_FALSE(engine->rootObjects().isEmpty()) << errors.join('\n').toStdString();
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().first());
    ASSERT_NE(window, nullptr);
    QObject::disconnect(collecting);
    present(std::move(engine), window, size);
    settle();
}

void WindowFixture::present(std::unique_ptr<QQmlApplicationEngine> engine, QQuickWindow* window,
                            QSize size) {
    closeWindow();
    _engine = std::move(engine);
    _window = window;
    _window->resize(size);
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window));
}

void WindowFixture::closeWindow() {
    // The engine deletes its root objects, the window among them.
    _window = nullptr;
    _engine.reset();
}

void WindowFixture::settle() {
    EXPECT_TRUE(nimbral::test::settle(*_window));
}

QQuickItem& WindowFixture::item(const QString& objectName) {
    settle();
    return requireItem(*_window, objectName);
}

void WindowFixture::tap(QQuickItem& item) {
    settle();
    click(*_window, item);
}

void WindowFixture::typeKeys(const QString& text) {
    nimbral::test::typeKeys(*_window, text);
}

void WindowFixture::enter(QQuickItem& field, const QString& text) {
    tap(field);
    EXPECT_TRUE(waitUntil([&] { return field.hasActiveFocus(); }));
    typeKeys(text);
}

QList<QQuickItem*> WindowFixture::visibleItems(const QString& objectName) {
    return nimbral::test::visibleItems(*_window, objectName);
}

QQuickItem* WindowFixture::scopeItem(const QString& objectName) {
    if (objectName.isEmpty()) {
        return nullptr;
    }
    settle();
    QObject* found = _window->findChild<QObject*>(objectName);
    if (auto* item = qobject_cast<QQuickItem*>(found)) {
        return item;
    }
    // A popup is no item: its content hangs below the popup's own item.
    auto* content =
        found != nullptr ? found->property("contentItem").value<QQuickItem*>() : nullptr;
    EXPECT_NE(content, nullptr) << "no popup or item " << objectName.toStdString();
    return content != nullptr ? content->parentItem() : nullptr;
}

void WindowFixture::expectReadable(const std::function<void()>& show, const QString& scope,
                                   const ScreenReading& reading) {
    enableAccessibility();
    show();
    ScreenReading scoped = reading;
    scoped.scope = scopeItem(scope);
    if (!reading.screenshot.isEmpty()) {
        saveScreenshot(*_window, reading.screenshot);
    }
    for (const QString& problem : readingProblems(*_window, scoped)) {
        ADD_FAILURE() << problem.toStdString();
    }
    bool shownOnce = true;
    const QStringList pressProblems = pressActionProblems([&] {
        // The screen read above is the first one pressed on.
        if (!std::exchange(shownOnce, false)) {
            show();
        }
        return ShownScreen{.window = _window, .scope = scopeItem(scope)};
    });
    for (const QString& problem : pressProblems) {
        ADD_FAILURE() << problem.toStdString();
    }
}

void WindowFixture::resize(QSize size) {
    _window->resize(size);
    waitUntil([&] {
        return _window->contentItem()->width() == size.width() &&
               _window->contentItem()->height() == size.height();
    });
    settle();
}

}  // namespace nimbral::test
