// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/gui/AccessibilityWalk.h"

#include "support/gui/gui_test_window.h"

#include <QAccessibleActionInterface>
#include <QAccessibleTextInterface>
#include <QHash>
#include <QMetaEnum>
#include <QQuickWindow>
#include <QSignalSpy>

#include <algorithm>

namespace nimbral::test {

namespace {

QString roleName(QAccessible::Role role) {
    return QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(role));
}

// Controls a user acts on: each needs a name.
bool interactive(const AccessibleNode& node) {
    // Qt gives a Page the role of a tab, although it is only a frame around a screen.
    if (node.item != nullptr && node.item->inherits("QQuickPage")) {
        return false;
    }
    switch (node.role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::EditableText:
        case QAccessible::ComboBox:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::Link:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
            return true;
        case QAccessible::ListItem:
            // A list item that acts.
            return node.node->actionInterface() != nullptr &&
                   !node.node->actionInterface()->actionNames().isEmpty();
        default:
            return false;
    }
}

bool pressable(const AccessibleNode& node) {
    if (node.item == nullptr || !node.item->isEnabled() || node.item->inherits("QQuickPage")) {
        return false;
    }
    switch (node.role) {
        case QAccessible::Button:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::PageTab:
        case QAccessible::MenuItem:
        case QAccessible::Link:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
            return true;
        case QAccessible::ListItem:
            return interactive(node);
        default:
            return false;
    }
}

bool isInside(QQuickItem* scope, QQuickItem* item) {
    return scope == nullptr || scope == item || scope->isAncestorOf(item);
}

// Shown: the item and every item above it are visible, and it is not of zero size.
bool shown(QQuickItem* item) {
    return item != nullptr && item->isVisible() && item->width() > 0 && item->height() > 0;
}

QRectF sceneRect(QQuickItem& item) {
    return item.mapRectToScene(QRectF(0, 0, item.width(), item.height()));
}

void collect(QAccessibleInterface* node, QQuickItem* scope, QList<AccessibleNode>& nodes) {
    if (node == nullptr || !node->isValid() || node->state().invisible) {
        return;
    }
    auto* item = qobject_cast<QQuickItem*>(node->object());
    if (item != nullptr && !item->isVisible()) {
        return;
    }
    if (item != nullptr && isInside(scope, item)) {
        nodes.append({.node = node,
                      .item = item,
                      .role = node->role(),
                      .name = node->text(QAccessible::Name),
                      .rect = sceneRect(*item)});
    }
    for (int i = 0; i < node->childCount(); ++i) {
        collect(node->child(i), scope, nodes);
    }
}

bool isMasked(QQuickItem& item) {
    // TextInput.Password, TextInput.PasswordEchoOnEdit
    const QVariant echoMode = item.property("echoMode");
    return echoMode.isValid() && (echoMode.toInt() == 2 || echoMode.toInt() == 3);
}

// What the masked field shows on screen: one mask character per character of its text.
QString maskOf(QQuickItem& item) {
    const QString character = item.property("passwordCharacter").toString();
    const QString clear = item.property("text").toString();
    return QString(clear.size(), character.isEmpty() ? QChar(u'•') : character.front());
}

void checkMasked(const AccessibleNode& node, QStringList& problems) {
    QQuickItem& item = *node.item;
    const QString clear = item.property("text").toString();
    const QString mask = maskOf(item);
    if (!node.node->state().passwordEdit) {
        problems.append(describe(node) + QStringLiteral(": masked, but not a password field"));
    }
    const auto exposes = [&](const QString& what, const QString& value) {
        if (!clear.isEmpty() && value.contains(clear)) {
            problems.append(describe(node) +
                            QStringLiteral(": %1 gives the masked text").arg(what));
        }
    };
    exposes(QStringLiteral("the name"), node.node->text(QAccessible::Name));
    exposes(QStringLiteral("the value"), node.node->text(QAccessible::Value));
    exposes(QStringLiteral("the description"), node.node->text(QAccessible::Description));
    if (QAccessibleTextInterface* text = node.node->textInterface()) {
        const QString all = text->text(0, text->characterCount());
        if (!all.isEmpty() && all != mask) {
            problems.append(describe(node) +
                            QStringLiteral(": the text interface gives \"%1\", not the mask")
                                .arg(all == clear ? QStringLiteral("<the masked text>") : all));
        }
        int start = 0;
        int end = 0;
        const QString word = text->textAtOffset(0, QAccessible::LineBoundary, &start, &end);
        exposes(QStringLiteral("the text interface's line"), word);
    }
}

// A control that is on or off: a switch, a check box or a radio button (whoever decides its
// state), or any button that is checkable.
bool isToggle(QQuickItem& item) {
    return item.inherits("QQuickSwitch") || item.inherits("QQuickCheckBox") ||
           item.inherits("QQuickRadioButton") ||
           (item.inherits("QQuickAbstractButton") && item.property("checkable").toBool());
}

// What a node tells of its control's state: whether it can be used now, whether it is on or off,
// whether it is busy. A screen reader says a greyed-out button is unavailable only when its node
// is disabled, and a switch is on only when its node is checkable and checked.
void checkStates(const AccessibleNode& node, QStringList& problems) {
    QQuickItem& item = *node.item;
    const QAccessible::State state = node.node->state();
    if (interactive(node) && !item.inherits("QQuickPage") &&
        item.isEnabled() == bool(state.disabled)) {
        problems.append(describe(node) +
                        (item.isEnabled() ? QStringLiteral(": reads as disabled, but is enabled")
                                          : QStringLiteral(": reads as enabled, but is disabled")));
    }
    if (isToggle(item)) {
        const bool checked = item.property("checked").toBool();
        if (!state.checkable) {
            problems.append(describe(node) +
                            QStringLiteral(": is on or off, but reads as no toggle"));
        } else if (bool(state.checked) != checked) {
            problems.append(describe(node) + (checked
                                                  ? QStringLiteral(": is on, but reads as off")
                                                  : QStringLiteral(": is off, but reads as on")));
        }
    }
    if (item.inherits("QQuickBusyIndicator") && item.property("running").toBool() && !state.busy) {
        problems.append(describe(node) +
                        QStringLiteral(": a running spinner that does not read as busy"));
    }
}

// Whether some node of the item or of one above it tells the text.
bool told(QQuickItem* item, const QString& text,
          const QHash<QQuickItem*, QAccessibleInterface*>& nodes) {
    for (; item != nullptr; item = item->parentItem()) {
        QAccessibleInterface* node = nodes.value(item);
        if (node == nullptr) {
            continue;
        }
        for (const QAccessible::Text kind :
             {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
            if (node->text(kind).contains(text)) {
                return true;
            }
        }
    }
    return false;
}

// Text shown (a Text or TextEdit) that no node tells a screen reader.
void checkShownTexts(QQuickItem* item, const QHash<QQuickItem*, QAccessibleInterface*>& nodes,
                     QStringList& problems) {
    if (!shown(item) || item->opacity() == 0) {
        return;
    }
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) {
        const QString text = item->property("text").toString().trimmed();
        if (!text.isEmpty() && !told(item, text, nodes)) {
            problems.append(QStringLiteral("the text \"%1\" (%2) is shown, but not read")
                                .arg(text, item->objectName()));
        }
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        checkShownTexts(child, nodes, problems);
    }
}

// A running spinner that no node tells of: a screen reader does not learn that something runs.
void checkSpinners(QQuickItem* item, const QHash<QQuickItem*, QAccessibleInterface*>& nodes,
                   QStringList& problems) {
    if (!shown(item)) {
        return;
    }
    if (item->inherits("QQuickBusyIndicator") && item->property("running").toBool() &&
        !nodes.contains(item)) {
        problems.append(
            QStringLiteral("the running spinner %1 has no node").arg(item->objectName()));
    }
    const QList<QQuickItem*> children = item->childItems();
    for (QQuickItem* child : children) {
        checkSpinners(child, nodes, problems);
    }
}

// Whether b may follow a in the tab order: below a, or in a's row and not to its left.
QString orderProblem(QQuickItem& a, QQuickItem& b) {
    const QRectF ra = sceneRect(a);
    const QRectF rb = sceneRect(b);
    constexpr qreal tolerance = 4;
    const qreal overlap = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top());
    const bool sameRow = overlap > std::min(ra.height(), rb.height()) / 2;
    if (sameRow) {
        if (rb.center().x() + tolerance < ra.center().x()) {
            return QStringLiteral("left of the one before it in the same row");
        }
        return {};
    }
    // Up is back, unless into a column to the right (a pane beside the one before).
    if (rb.center().y() + tolerance < ra.center().y() && rb.left() + tolerance < ra.right()) {
        return QStringLiteral("above the one before it");
    }
    return {};
}

QString describeItem(QQuickItem& item) {
    const AccessibleNode node = accessibleNode(item);
    if (node.node != nullptr) {
        return describe(node);
    }
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(item.metaObject()->className()), item.objectName());
}

QStringList signature(QQuickWindow& window, QQuickItem* scope) {
    QStringList result;
    for (const AccessibleNode& node : accessibleNodes(window, scope)) {
        result.append(QStringLiteral("%1|%2|%3|%4")
                          .arg(describe(node))
                          .arg(quintptr(node.item.data()))
                          .arg(node.item->isEnabled())
                          .arg(node.node->state().checked));
    }
    return result;
}

// Whether the keyboard focus rests somewhere Tab goes on from: a shown, enabled item of the
// content (a control, a pane, a popup), not the window itself (its root or content item).
bool focusOnAControl(QQuickWindow& window) {
    QQuickItem* focused = window.activeFocusItem();
    return focused != nullptr && focused != window.contentItem() &&
           !focused->inherits("QQuickContentItem") && shown(focused) && focused->isEnabled();
}

QList<AccessibleNode> pressables(const ShownScreen& screen) {
    QList<AccessibleNode> result;
    for (const AccessibleNode& node : accessibleNodes(*screen.window, screen.scope)) {
        if (pressable(node)) {
            result.append(node);
        }
    }
    return result;
}

}  // namespace

void enableAccessibility() {
    QAccessible::setActive(true);
}

QList<AccessibleNode> accessibleNodes(QQuickWindow& window, QQuickItem* scope) {
    enableAccessibility();
    QList<AccessibleNode> nodes;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    if (root != nullptr) {
        for (int i = 0; i < root->childCount(); ++i) {
            collect(root->child(i), scope, nodes);
        }
    }
    return nodes;
}

QStringList everythingRead(QQuickWindow& window) {
    QStringList read;
    for (const AccessibleNode& node : accessibleNodes(window)) {
        for (const QAccessible::Text t :
             {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
            read.append(node.node->text(t));
        }
        if (QAccessibleTextInterface* text = node.node->textInterface()) {
            read.append(text->text(0, text->characterCount()));
        }
    }
    return read;
}

AccessibleNode accessibleNode(QQuickItem& item) {
    enableAccessibility();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&item);
    if (node == nullptr || !node->isValid()) {
        return {.item = &item};
    }
    return {.node = node,
            .item = &item,
            .role = node->role(),
            .name = node->text(QAccessible::Name),
            .rect = sceneRect(item)};
}

QString describe(const AccessibleNode& node) {
    QString text = roleName(node.role);
    if (!node.name.isEmpty()) {
        text += QStringLiteral(" \"%1\"").arg(node.name);
    }
    if (node.item != nullptr && !node.item->objectName().isEmpty()) {
        text += QStringLiteral(" (%1)").arg(node.item->objectName());
    }
    return text;
}

QList<QQuickItem*> tabChain(QQuickWindow& window, QQuickItem* scope) {
    QQuickItem* start = scope != nullptr ? scope : window.contentItem();
    QList<QQuickItem*> chain;
    QQuickItem* first = start->nextItemInFocusChain(true);
    for (QQuickItem* item = first; item != nullptr && chain.size() < 1000;) {
        if (isInside(scope, item) && shown(item) && item->isEnabled() && item->activeFocusOnTab() &&
            !chain.contains(item)) {
            chain.append(item);
        }
        item = item->nextItemInFocusChain(true);
        if (item == first) {
            break;
        }
    }
    // The chain is a ring: it is read from where it breaks the visual order least (Tab from the
    // last item wraps to the first), the top left among equals.
    qsizetype best = 0;
    qsizetype fewest = -1;
    for (qsizetype start = 0; start < chain.size(); ++start) {
        qsizetype breaks = 0;
        for (qsizetype i = 1; i < chain.size(); ++i) {
            const qsizetype at = (start + i) % chain.size();
            const qsizetype before = (start + i - 1) % chain.size();
            breaks += orderProblem(*chain[before], *chain[at]).isEmpty() ? 0 : 1;
        }
        const auto topLeftOf = [&](qsizetype index) {
            const QPointF centre = sceneRect(*chain[index]).center();
            return std::pair(centre.y(), centre.x());
        };
        if (fewest < 0 || breaks < fewest ||
            (breaks == fewest && topLeftOf(start) < topLeftOf(best))) {
            best = start;
            fewest = breaks;
        }
    }
    std::rotate(chain.begin(), chain.begin() + best, chain.end());
    return chain;
}

QStringList readingProblems(QQuickWindow& window, const ScreenReading& reading) {
    settle(window);
    QStringList problems;
    const QList<AccessibleNode> nodes = accessibleNodes(window, reading.scope);
    for (const AccessibleNode& node : nodes) {
        if (interactive(node) && node.name.trimmed().isEmpty()) {
            problems.append(describe(node) + QStringLiteral(": no name"));
        }
        if (isMasked(*node.item)) {
            checkMasked(node, problems);
        }
        checkStates(node, problems);
    }

    QHash<QQuickItem*, QAccessibleInterface*> nodeOfItem;
    for (const AccessibleNode& node : nodes) {
        nodeOfItem.insert(node.item, node.node);
    }
    checkShownTexts(reading.scope != nullptr ? reading.scope : window.contentItem(), nodeOfItem,
                    problems);
    checkSpinners(reading.scope != nullptr ? reading.scope : window.contentItem(), nodeOfItem,
                  problems);

    const QList<QQuickItem*> chain = tabChain(window, reading.scope);
    for (qsizetype i = 1; i < chain.size(); ++i) {
        const QString problem = orderProblem(*chain[i - 1], *chain[i]);
        if (!problem.isEmpty()) {
            problems.append(
                QStringLiteral("tab order: %1 comes after %2, but is %3")
                    .arg(describeItem(*chain[i]), describeItem(*chain[i - 1]), problem));
        }
    }
    for (const AccessibleNode& node : nodes) {
        const bool control = node.role == QAccessible::EditableText || pressable(node);
        if (!control || !shown(node.item) || !node.item->isEnabled()) {
            continue;
        }
        // An item inside a chain item (a button inside a text field) is reached from it.
        const bool reached = std::any_of(chain.begin(), chain.end(), [&](QQuickItem* stop) {
            return stop == node.item || node.item->isAncestorOf(stop);
        });
        if (!reached && !(reading.keyboardElsewhere && reading.keyboardElsewhere(*node.item))) {
            problems.append(describe(node) + QStringLiteral(": not reached by Tab"));
        }
    }
    return problems;
}

QStringList pressActionProblems(const std::function<ShownScreen()>& show) {
    QStringList problems;
    ShownScreen screen = show();
    QStringList initial;
    for (const AccessibleNode& node : pressables(screen)) {
        initial.append(describe(node));
    }
    QStringList asShown = signature(*screen.window, screen.scope);
    for (qsizetype i = 0; i < initial.size(); ++i) {
        if (i > 0 && signature(*screen.window, screen.scope) != asShown) {
            screen = show();
            asShown = signature(*screen.window, screen.scope);
        }
        const QList<AccessibleNode> now = pressables(screen);
        if (now.size() != initial.size() || describe(now[i]) != initial[i]) {
            QStringList shownNow;
            for (const AccessibleNode& other : now) {
                shownNow.append(describe(other));
            }
            problems.append(QStringLiteral("the screen differs when shown again at %1: %2")
                                .arg(initial[i], shownNow.join(QStringLiteral(", "))));
            break;
        }
        const AccessibleNode& node = now[i];
        QAccessibleActionInterface* actions = node.node->actionInterface();
        if (actions == nullptr ||
            !actions->actionNames().contains(QAccessibleActionInterface::pressAction())) {
            problems.append(describe(node) + QStringLiteral(": no press action"));
            continue;
        }
        if (node.item->metaObject()->indexOfSignal("clicked()") < 0) {
            problems.append(describe(node) +
                            QStringLiteral(": pressable, but no button whose click to observe"));
            continue;
        }
        QSignalSpy clicked(node.item.data(), SIGNAL(clicked()));
        const bool focusedBefore = focusOnAControl(*screen.window);
        actions->doAction(QAccessibleActionInterface::pressAction());
        QCoreApplication::processEvents();
        if (clicked.count() != 1) {
            problems.append(
                describe(node) +
                QStringLiteral(": the press action clicked %1 times").arg(clicked.count()));
        }
        settle(*screen.window);
        // The next Tab goes on from where the focus is: a press that drops it (its button hidden
        // or disabled meanwhile, its dialog closed) while the window still holds controls sends
        // the user back to the top.
        if (focusedBefore && !tabChain(*screen.window).isEmpty() &&
            !waitUntil([&] { return focusOnAControl(*screen.window); })) {
            QQuickItem* focused = screen.window->activeFocusItem();
            problems.append(
                describe(node) +
                QStringLiteral(": after the press no control has the keyboard focus (%1)")
                    .arg(focused == nullptr
                             ? QStringLiteral("none")
                             : QString::fromLatin1(focused->metaObject()->className()) +
                                   QLatin1Char(' ') + focused->objectName()));
        }
    }
    return problems;
}

}  // namespace nimbral::test
