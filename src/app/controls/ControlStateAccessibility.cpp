// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/controls/ControlStateAccessibility.h"

#include <QQuickItem>

#include "app/controls/WrappedAccessible.h"

namespace nimbral {

namespace {

// A control whose state is on or off, whoever decides it.
bool isToggle(const QObject* item) {
    return item->inherits("QQuickSwitch") || item->inherits("QQuickCheckBox") ||
           item->inherits("QQuickRadioButton");
}

// Qt Quick's own node of the control, wrapped: its state tells what Qt leaves out.
class ControlStateAccessible : public WrappedAccessible {
public:
    using WrappedAccessible::WrappedAccessible;

    QAccessible::State state() const override {
        QAccessible::State state = _inner->state();
        // The factory wraps Qt Quick items only.
        const auto* item = qobject_cast<const QQuickItem*>(_item.data());
        if (item == nullptr) {
            return state;
        }
        if (!item->isEnabled()) {
            state.disabled = true;
        }
        if (isToggle(item)) {
            state.checkable = true;
            state.checked = item->property("checked").toBool();
        }
        if (item->inherits("QQuickBusyIndicator") && item->property("running").toBool()) {
            state.busy = true;
        }
        return state;
    }
};

// Set while the factory asks for Qt Quick's own node of a control.
bool askingForInner = false;

QAccessibleInterface* controlStateFactory(const QString& /*className*/, QObject* object) {
    if (askingForInner || object == nullptr || !object->inherits("QQuickControl")) {
        return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        return nullptr;
    }
    QAccessibleInterface* inner = innerAccessibleOf(object, askingForInner);
    if (inner == nullptr) {
        return nullptr;
    }
    return new ControlStateAccessible(item, inner);
}

}  // namespace

void installControlStateAccessibility() {
    installAccessibleFactoryInFront(controlStateFactory);
}

}  // namespace nimbral
