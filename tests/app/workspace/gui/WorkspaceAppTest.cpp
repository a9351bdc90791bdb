#include "FakeBiometricAuth.h"
#include "WorkspaceTestSupport.h"
#include "app/shell/QuillboxBootstrap.h"
#include "core/storage/InMemorySecureKeyValueStore.h"
#include "core/storage/SecureVaultStorage.h"
#include "support/gui_test_window.h"

#include <QtQuickTest/quicktest.h>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace nimbral::test {
namespace {

// The whole app as the window program starts it, with its vault file in a temporary folder, the
// real crypto (cheap Argon2id) and the real vault worker.
class WorkspaceAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_folder.isValid());
        BootstrapOptions options;
        options.cryptoConfig.argon2idParams = {
            .memoryKiB = 8192, .iterations = 1, .parallelism = 1};
        options.makeBiometricAuth = [] { return std::make_unique<FakeBiometricAuth>(); };
        const QString vaultFile = _folder.filePath(QStringLiteral("vault.json"));
        options.makeStorage = [vaultFile](SecureKeyValueStore& store) {
            return std::make_unique<SecureVaultStorage>(store, vaultFile);
        };
        _bootstrap = std::make_unique<QuillboxBootstrap>(
            std::make_unique<InMemorySecureKeyValueStore>(), std::move(options));
        _engine = std::make_unique<QQmlApplicationEngine>();
        _engine->setInitialProperties(
            {{QStringLiteral("bootstrap"), QVariant::fromValue(_bootstrap.get())}});
        _engine->load(QUrl(QStringLiteral("qrc:/Nimbral/Main.qml")));
        ASSERT_FALSE(_engine->rootObjects().isEmpty());
        _window = qobject_cast<QQuickWindow*>(_engine->rootObjects().first());
        ASSERT_NE(_window, nullptr);
        _window->resize(1100, 760);
        _window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(_window));
    }

    void TearDown() override {
        _engine.reset();
        _bootstrap.reset();
    }

    QQuickItem& item(const QString& objectName) {
        QQuickTest::qWaitForPolish(_window);
        return requireItem(*_window, objectName);
    }
    void tap(const QString& objectName) {
        QQuickItem& target = item(objectName);
        QQuickTest::qWaitForPolish(_window);
        click(*_window, target);
    }
    void type(const QString& objectName, const QString& text) {
        typeInto(*_window, item(objectName), text);
    }
    // Types the lines into the composer (Enter between them) and sends with Ctrl+Enter.
    void send(const QStringList& lines) {
        type(QStringLiteral("composerField"), lines.first());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QTest::keyClick(_window, Qt::Key_Return);
            typeKeys(lines[i]);
        }
        QTest::keyClick(_window, Qt::Key_Return, Qt::ControlModifier);
    }
    void typeKeys(const QString& text) {
        for (const QChar character : text) {
            QTest::sendKeyEvent(QTest::Click, _window, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
    }
    QStringList shownLines() {
        QQuickTest::qWaitForPolish(_window);
        QList<QQuickItem*> found;
        collect(_window->contentItem(), found);
        std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
            return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
        });
        QStringList lines;
        for (QQuickItem* line : found) {
            lines.append(line->property("text").toString());
        }
        return lines;
    }
    QQuickWindow* _window = nullptr;

private:
    static void collect(QQuickItem* item, QList<QQuickItem*>& found) {
        if (!item->isVisible()) {
            return;
        }
        if (item->objectName() == QStringLiteral("messageLineText")) {
            found.append(item);
        }
        const QList<QQuickItem*> children = item->childItems();
        for (QQuickItem* child : children) {
            collect(child, found);
        }
    }

    QTemporaryDir _folder;
    std::unique_ptr<QuillboxBootstrap> _bootstrap;
    std::unique_ptr<QQmlApplicationEngine> _engine;
};

TEST_F(WorkspaceAppTest, WhatIsWrittenIsFoundAgainAfterLockAndUnlock) {
    type("masterPasswordField", "пароль-1234");
    tap("mainButton");
    item("vaultHomePage");

    send({"Почта", "логин ivan"});
    send({"Банк", "pin 4321"});
    tap("spaceSegment-notes");
    send({"Заметка про отпуск"});
    tap("spaceSegment-main");
    // Lock at once: the lock stores what is still waiting for its save first.
    ASSERT_EQ(shownLines(), QStringList({"Банк", "pin 4321", "Почта", "логин ivan"}));
    tap("lockButton");

    EXPECT_EQ(item("accessHeading").property("text").toString(), "Открыть vault");
    type("masterPasswordField", "пароль-1234");
    QTest::keyClick(_window, Qt::Key_Return);
    item("vaultHomePage");
    EXPECT_EQ(shownLines(), QStringList({"Банк", "pin 4321", "Почта", "логин ivan"}));
    tap("spaceSegment-notes");
    EXPECT_EQ(shownLines(), QStringList({"Заметка про отпуск"}));

    // Search, then delete, lock and unlock again.
    tap("spaceSegment-main");
    type("searchField", "ivan");
    EXPECT_EQ(shownLines(), QStringList({"Почта", "логин ivan"}));
    tap("deleteMessageButton");
    EXPECT_TRUE(shownLines().isEmpty());
    tap("lockButton");
    type("masterPasswordField", "пароль-1234");
    QTest::keyClick(_window, Qt::Key_Return);
    item("vaultHomePage");
    EXPECT_EQ(shownLines(), QStringList({"Банк", "pin 4321"}));
    saveScreenshot(*_window, "workspace-app-after-unlock");
}

}  // namespace
}  // namespace nimbral::test
