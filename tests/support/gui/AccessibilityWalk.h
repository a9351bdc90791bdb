// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickWindow;

namespace nimbral::test {

// Reads a window as a screen reader and a keyboard user do, in process, through Qt's QAccessible
// interfaces and the focus chain of the items.

// Tells Qt's controls that an assistive technology reads the app, as one on the session would:
// they then set up their accessible roles, names and states.
void enableAccessibility();

// One node of the accessible tree.
struct AccessibleNode {
    QAccessibleInterface* node = nullptr;
    QPointer<QQuickItem> item;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    // In the window's coordinates.
    QRectF rect;
};

// The visible nodes of the window, depth first in tree order; with a scope, only its item and
// those below it.
QList<AccessibleNode> accessibleNodes(QQuickWindow& window, QQuickItem* scope = nullptr);
// Everything the accessible tree tells of the window: every node's name, value and description,
// and the text of those that give one (to prove that something is never told).
QStringList everythingRead(QQuickWindow& window);
// The visible node of the item, or one with a null `node` when the item has none.
AccessibleNode accessibleNode(QQuickItem& item);

// What the screen shows that fails a reader of it, as one line per problem, without changing the
// screen: an interactive control without a name; shown text (a Text or TextEdit) that no node
// tells; a masked field that exposes anything but the
// mask, or does not tell that it is a password field; a control whose node tells another state
// than it has (enabled or disabled; a switch, check box, radio button or checkable button that
// does not read as on or off as it is); a running spinner without a node, or whose node is not
// busy; a tab order that differs from the visual
// order (top to bottom, left to right within a row; up only into a pane to the right); a visible,
// enabled text field or button that is not in the tab chain (unless `keyboardElsewhere` says how
// else it is reached).
struct ScreenReading {
    QQuickItem* scope = nullptr;
    // Controls reached by other keys than Tab (the arrows in a list): left out of the chain check.
    std::function<bool(QQuickItem&)> keyboardElsewhere;
    // When set, the screen as read is saved under this name (before any press).
    QString screenshot;
};
QStringList readingProblems(QQuickWindow& window, const ScreenReading& reading = {});

// The tab chain of the window (or scope): every item Tab reaches, from the first one on.
QList<QQuickItem*> tabChain(QQuickWindow& window, QQuickItem* scope = nullptr);

// Presses every enabled button of a screen through its accessible press action and reports
// each one whose press did not do what a click does (emit `clicked`), and each one after whose
// press the keyboard focus rests on no item of the window's content while the window holds
// controls (the next Tab would start over at the top). `show` puts the screen up
// and returns it (its window and the scope to read, or null for the whole window); it runs again
// whenever a press changed the screen, so that each press starts from the screen as shown.
struct ShownScreen {
    QQuickWindow* window = nullptr;
    QQuickItem* scope = nullptr;
};
QStringList pressActionProblems(const std::function<ShownScreen()>& show);

// A short description of a node for messages: role, name and object name.
QString describe(const AccessibleNode& node);

}  // namespace nimbral::test
