// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace nimbral::test {

// The visible item with this object name anywhere in the window, popups included; nullptr when
// there is none.
QQuickItem* findVisibleItem(QQuickWindow& window, const QString& objectName);

// The visible item whose `text` property is this text (a tooltip's label, say); nullptr when
// there is none.
QQuickItem* findVisibleText(QQuickWindow& window, const QString& text);

// Every visible item with this object name, in the order of the item tree.
QList<QQuickItem*> visibleItems(QQuickWindow& window, const QString& objectName);

// Like findVisibleItem, but fails the test when the item does not show up.
QQuickItem& requireItem(QQuickWindow& window, const QString& objectName);

// The items from top to bottom as they are on screen (a list creates its rows in any order).
QList<QQuickItem*> inViewOrder(QList<QQuickItem*> items);

// The item's `text` property, and that of each item.
QString text(QQuickItem& item);
QStringList texts(const QList<QQuickItem*>& items);

// Waits until the popup (dialog, menu) with this object name has finished opening or closing.
bool waitForPopup(QQuickWindow& window, const QString& objectName, bool opened);

// Spins the event loop until the condition holds; false when it never did.
bool waitUntil(const std::function<bool()>& condition);

// Waits until the window has laid out its items (layouts and lists place their items in the
// polish before a frame; input and geometry read before that are stale); false when it never did.
bool settle(QQuickWindow& window);

// A left click in the middle of the item.
void click(QQuickWindow& window, QQuickItem& item);

// Key presses of the text's characters, to the focused item.
void typeKeys(QQuickWindow& window, const QString& text);

// Clicks into the field and types the text as key presses.
void typeInto(QQuickWindow& window, QQuickItem& field, const QString& text);

// Saves the window's content as PNG under the build folder's screenshots/ and returns the path.
QString saveScreenshot(QQuickWindow& window, const QString& name);

}  // namespace nimbral::test
