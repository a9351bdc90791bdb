#include "WorkspaceWindowTest.h"

#include <QtQuickTest/quicktest.h>
#include <QCoreApplication>
#include <QQmlComponent>
#include <QTest>

namespace nimbral::test {

namespace {

void collectVisible(QQuickItem* item, const QString& objectName, QList<QQuickItem*>& found) {
    if (item == nullptr || !item->isVisible()) {
        return;
    }
    if (item->objectName() == objectName) {
        found.append(item);
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        collectVisible(child, objectName, found);
    }
}

}  // namespace

void WorkspaceWindowTest::show(const Vault& vault, QSize size) {
    _dialogs = std::make_unique<QmlWorkspaceDialogs>([this] { return clock(); });
    // A test may show a second window after tearing down the first.
    if (!fileDialogs) {
        fileDialogs = std::make_unique<QmlFileDialogs>();
    }
    AppDurations durations;
    // Saves and clearing happen only when a test asks for them.
    durations.localSaveDebounce = std::chrono::hours(1);
    durations.clipboardClear = std::chrono::hours(1);
    _clipboard = std::make_unique<CopiedValueGuard>(_clipboardService, durations.clipboardClear);
    _workspace = std::make_unique<VaultWorkspace>(vault, VaultWorkspaceServices{
                                                             .backend = backend,
                                                             .dialogs = *_dialogs,
                                                             .clipboard = *_clipboard,
                                                             .files = *fileDialogs,
                                                             .lock = [this] { ++locks; },
                                                             .durations = durations,
                                                             .now = [this] { return clock(); },
                                                         });
    _engine = std::make_unique<QQmlEngine>();
    // The module's qmldir sits at qrc:/Nimbral.
    _engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(_engine.get());
    component.setData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Nimbral

ApplicationWindow {
    id: window
    required property VaultWorkspace workspace
    required property QmlWorkspaceDialogs dialogs
    required property QmlFileDialogs fileDialogs
    color: NimbralTheme.page
    Material.theme: Material.Light
    Material.accent: NimbralTheme.accent
    Material.primary: NimbralTheme.accent
    Material.foreground: NimbralTheme.textPrimary
    Material.background: NimbralTheme.page
    VaultHomePage {
        anchors.fill: parent
        workspace: window.workspace
        dialogs: window.dialogs
        fileDialogs: window.fileDialogs
    }
}
)",
                      QUrl(QStringLiteral("qrc:/workspace-test.qml")));
    QObject* root = component.createWithInitialProperties(
        {{QStringLiteral("workspace"), QVariant::fromValue(_workspace.get())},
         {QStringLiteral("dialogs"), QVariant::fromValue(_dialogs.get())},
         {QStringLiteral("fileDialogs"), QVariant::fromValue(fileDialogs.get())}});
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    _window.reset(qobject_cast<QQuickWindow*>(root));
    ASSERT_NE(_window, nullptr);
    _window->resize(size);
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
    settle();
}

void WorkspaceWindowTest::resize(QSize size) {
    _window->resize(size);
    waitUntil([&] {
        return _window->contentItem()->width() == size.width() &&
               _window->contentItem()->height() == size.height();
    });
    settle();
}

void WorkspaceWindowTest::settle() {
    QCoreApplication::processEvents();
    EXPECT_TRUE(QQuickTest::qWaitForPolish(_window.get(), 20000));
}

QQuickItem& WorkspaceWindowTest::item(const QString& objectName) {
    settle();
    return requireItem(*_window, objectName);
}

void WorkspaceWindowTest::tap(QQuickItem& item) {
    settle();
    click(*_window, item);
}

void WorkspaceWindowTest::enter(QQuickItem& field, const QString& text) {
    tap(field);
    EXPECT_TRUE(waitUntil([&] { return field.hasActiveFocus(); }));
    typeKeys(text);
}

void WorkspaceWindowTest::typeKeys(const QString& text) {
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, _window.get(), Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
}

QList<QQuickItem*> WorkspaceWindowTest::visibleItems(const QString& objectName) {
    QList<QQuickItem*> found;
    collectVisible(_window->contentItem(), objectName, found);
    return found;
}

void WorkspaceWindowTest::TearDown() {
    _window.reset();
    _engine.reset();
    _workspace.reset();
    backend.hold = false;
    while (backend.waiting > 0) {
        backend.release();
        QCoreApplication::processEvents();
    }
    _clipboard.reset();
    _dialogs.reset();
    fileDialogs.reset();
}

}  // namespace nimbral::test
