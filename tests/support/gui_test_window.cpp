#include "support/gui_test_window.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace nimbral::test {

namespace {

QQuickItem* findIn(QQuickItem* item, const QString& objectName) {
    if (item == nullptr || !item->isVisible()) {
        return nullptr;
    }
    if (item->objectName() == objectName) {
        return item;
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findIn(child, objectName)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

QQuickItem* findVisibleItem(QQuickWindow& window, const QString& objectName) {
    return findIn(window.contentItem(), objectName);
}

QQuickItem& requireItem(QQuickWindow& window, const QString& objectName) {
    QQuickItem* item = nullptr;
    waitUntil([&] {
        item = findVisibleItem(window, objectName);
        return item != nullptr;
    });
    if (item == nullptr) {
        ADD_FAILURE() << "no visible item " << objectName.toStdString();
        throw std::runtime_error("missing item " + objectName.toStdString());
    }
    return *item;
}

bool waitForPopup(QQuickWindow& window, const QString& objectName, bool opened) {
    return waitUntil([&] {
        // Popups are no items: they hang below the item that declares them.
        QObject* popup = window.findChild<QObject*>(objectName);
        return popup != nullptr && popup->property("opened").toBool() == opened &&
               popup->property("visible").toBool() == opened;
    });
}

bool waitUntil(const std::function<bool()>& condition) {
    // The bound only keeps a broken test from hanging; nothing depends on how long it takes.
    return QTest::qWaitFor(condition, 20000);
}

void click(QQuickWindow& window, QQuickItem& item) {
    const QPointF centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void typeInto(QQuickWindow& window, QQuickItem& field, const QString& text) {
    click(window, field);
    waitUntil([&] { return field.hasActiveFocus(); });
    // QTest::keyClicks exists for widgets only; each character goes as its own key press.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
}

QString saveScreenshot(QQuickWindow& window, const QString& name) {
    const QString folder = QStringLiteral(NIMBRAL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    window.grabWindow().save(path);
    return path;
}

}  // namespace nimbral::test
