// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/gui/gui_test_window.h"

#include <QtQuickTest/quicktest.h>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace nimbral::test {

namespace {

// Walks the visible items below `item` in tree order (invisible ones hide their children) until
// `visit` returns false; false when the walk was stopped.
bool walkVisible(QQuickItem* item, const std::function<bool(QQuickItem&)>& visit) {
    if (item == nullptr || !item->isVisible()) {
        return true;
    }
    if (!visit(*item)) {
        return false;
    }
    const QList<QQuickItem*> children = item->childItems();
    return std::all_of(children.begin(), children.end(),
                       [&](QQuickItem* child) { return walkVisible(child, visit); });
}

}  // namespace

QQuickItem* findVisibleItem(QQuickWindow& window, const QString& objectName) {
    QQuickItem* found = nullptr;
    walkVisible(window.contentItem(), [&](QQuickItem& item) {
        if (item.objectName() == objectName) {
            found = &item;
        }
        return found == nullptr;
    });
    return found;
}

QQuickItem* findVisibleText(QQuickWindow& window, const QString& wanted) {
    QQuickItem* found = nullptr;
    walkVisible(window.contentItem(), [&](QQuickItem& item) {
        if (item.property("text").toString() == wanted) {
            found = &item;
        }
        return found == nullptr;
    });
    return found;
}

QList<QQuickItem*> visibleItems(QQuickWindow& window, const QString& objectName) {
    QList<QQuickItem*> found;
    walkVisible(window.contentItem(), [&](QQuickItem& item) {
        if (item.objectName() == objectName) {
            found.append(&item);
        }
        return true;
    });
    return found;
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

QList<QQuickItem*> inViewOrder(QList<QQuickItem*> items) {
    std::stable_sort(items.begin(), items.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
    });
    return items;
}

QString text(QQuickItem& item) {
    return item.property("text").toString();
}

QStringList texts(const QList<QQuickItem*>& items) {
    QStringList result;
    for (QQuickItem* item : items) {
        result.append(text(*item));
    }
    return result;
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

bool settle(QQuickWindow& window) {
    QCoreApplication::processEvents();
    return QQuickTest::qWaitForPolish(&window, 20000);
}

void click(QQuickWindow& window, QQuickItem& item) {
    const QPointF centre = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    // A click outside the window reaches nothing; say which item was out of place.
    EXPECT_TRUE(QRectF(QPointF(0, 0), window.size()).contains(centre))
        << item.objectName().toStdString() << " at " << centre.x() << "," << centre.y();
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

void typeKeys(QQuickWindow& window, const QString& text) {
    // QTest::keyClicks exists for widgets only; each character goes as its own key press.
    for (const QChar character : text) {
        QTest::sendKeyEvent(QTest::Click, &window, Qt::Key_unknown, QString(character),
                            Qt::NoModifier);
    }
}

void typeInto(QQuickWindow& window, QQuickItem& field, const QString& text) {
    click(window, field);
    waitUntil([&] { return field.hasActiveFocus(); });
    typeKeys(window, text);
}

QString saveScreenshot(QQuickWindow& window, const QString& name) {
    const QString folder = QStringLiteral(NIMBRAL_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    window.grabWindow().save(path);
    return path;
}

}  // namespace nimbral::test
