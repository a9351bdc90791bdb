#include "app/controls/ControlStateAccessibility.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>
#include <QQuickItem>

namespace nimbral {

namespace {

// A control whose state is on or off, whoever decides it.
bool isToggle(const QObject* item) {
    return item->inherits("QQuickSwitch") || item->inherits("QQuickCheckBox") ||
           item->inherits("QQuickRadioButton");
}

// Qt Quick's own node of the control, wrapped: its state tells what Qt leaves out.
class ControlStateAccessible : public QAccessibleInterface {
public:
    ControlStateAccessible(QQuickItem* item, QAccessibleInterface* inner)
        : _item(item), _inner(inner), _innerId(QAccessible::uniqueId(inner)) {}
    ~ControlStateAccessible() override {
        // The cache knows the wrapped node by its id only; it goes with its wrapper.
        QAccessible::deleteAccessibleInterface(_innerId);
    }
    ControlStateAccessible(const ControlStateAccessible&) = delete;
    ControlStateAccessible& operator=(const ControlStateAccessible&) = delete;

    bool isValid() const override { return _item != nullptr && _inner->isValid(); }
    QObject* object() const override { return _item; }
    QWindow* window() const override { return _inner->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return _inner->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return _inner->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return _inner->childAt(x, y); }
    QAccessibleInterface* parent() const override { return _inner->parent(); }
    QAccessibleInterface* child(int index) const override { return _inner->child(index); }
    int childCount() const override { return _inner->childCount(); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return _inner->indexOfChild(child);
    }
    QString text(QAccessible::Text t) const override { return _inner->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { _inner->setText(t, text); }
    QRect rect() const override { return _inner->rect(); }
    QAccessible::Role role() const override { return _inner->role(); }
    QAccessible::State state() const override {
        QAccessible::State state = _inner->state();
        if (_item == nullptr) {
            return state;
        }
        if (!_item->isEnabled()) {
            state.disabled = true;
        }
        if (isToggle(_item)) {
            state.checkable = true;
            state.checked = _item->property("checked").toBool();
        }
        if (_item->inherits("QQuickBusyIndicator") && _item->property("running").toBool()) {
            state.busy = true;
        }
        return state;
    }
    QColor foregroundColor() const override { return _inner->foregroundColor(); }
    QColor backgroundColor() const override { return _inner->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return _inner->interface_cast(type);
    }

private:
    QPointer<QQuickItem> _item;
    QAccessibleInterface* _inner;
    QAccessible::Id _innerId;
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
    askingForInner = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    askingForInner = false;
    if (inner == nullptr) {
        return nullptr;
    }
    return new ControlStateAccessible(item, inner);
}

// Factories installed later are asked first: once Qt Quick has installed its own (when a window
// exists), this one moves behind it again.
void reinstall() {
    QAccessible::removeFactory(controlStateFactory);
    QAccessible::installFactory(controlStateFactory);
}

class Reinstaller : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override {
        if (active) {
            reinstall();
        }
    }
};

}  // namespace

void installControlStateAccessibility() {
    static Reinstaller reinstaller;
    static const bool observing = [] {
        QAccessible::installActivationObserver(&reinstaller);
        return true;
    }();
    Q_UNUSED(observing);
    reinstall();
}

}  // namespace nimbral
