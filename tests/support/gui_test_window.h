#pragma once

#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace nimbral::test {

// The visible item with this object name anywhere in the window, popups included; nullptr when
// there is none.
QQuickItem* findVisibleItem(QQuickWindow& window, const QString& objectName);

// Like findVisibleItem, but fails the test when the item does not show up.
QQuickItem& requireItem(QQuickWindow& window, const QString& objectName);

// Waits until the popup (dialog, menu) with this object name has finished opening or closing.
bool waitForPopup(QQuickWindow& window, const QString& objectName, bool opened);

// Spins the event loop until the condition holds; false when it never did.
bool waitUntil(const std::function<bool()>& condition);

// A left click in the middle of the item.
void click(QQuickWindow& window, QQuickItem& item);

// Clicks into the field and types the text as key presses.
void typeInto(QQuickWindow& window, QQuickItem& field, const QString& text);

// Saves the window's content as PNG under the build folder's screenshots/ and returns the path.
QString saveScreenshot(QQuickWindow& window, const QString& name);

}  // namespace nimbral::test
