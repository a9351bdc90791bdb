// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/controls/WrappedAccessible.h"

#include <QList>

#include <utility>

namespace nimbral {

// Forwards the accessibility queries about one object to the node that already answers for it, and
// keeps the factories that build such wrappers ahead of the others. A factory gets the inner node
// from innerAccessibleOf() and hands it to a wrapper, which from then on is responsible for
// deleting it. The inner pointer is used without a null check, so a factory must test it first.
// Reinstaller remembers the factories and puts them in front again whenever accessibility turns
// on.
WrappedAccessible::WrappedAccessible(QObject* object, QAccessibleInterface* inner)
    : _item(object), _inner(inner), _innerId(QAccessible::uniqueId(inner)) {}

WrappedAccessible::~WrappedAccessible() {
    // The cache knows the wrapped node by its id only; it goes with its wrapper.
    QAccessible::deleteAccessibleInterface(_innerId);
}

bool WrappedAccessible::isValid() const {
    // _item turns null by itself when the object is destroyed. It is tested first, so the inner
    // node is not asked about an object that is gone.
    return _item != nullptr && _inner->isValid();
}
QObject* WrappedAccessible::object() const {
    return _item;
}
QWindow* WrappedAccessible::window() const {
    return _inner->window();
}
QList<QPair<QAccessibleInterface*, QAccessible::Relation>> WrappedAccessible::relations(
    QAccessible::Relation match) const {
    return _inner->relations(match);
}
QAccessibleInterface* WrappedAccessible::focusChild() const {
    return _inner->focusChild();
}
QAccessibleInterface* WrappedAccessible::childAt(int x, int y) const {
    return _inner->childAt(x, y);
}
QAccessibleInterface* WrappedAccessible::parent() const {
    return _inner->parent();
}
QAccessibleInterface* WrappedAccessible::child(int index) const {
    return _inner->child(index);
}
int WrappedAccessible::childCount() const {
    return _inner->childCount();
}
int WrappedAccessible::indexOfChild(const QAccessibleInterface* child) const {
    return _inner->indexOfChild(child);
}
QString WrappedAccessible::text(QAccessible::Text t) const {
    return _inner->text(t);
}
void WrappedAccessible::setText(QAccessible::Text t, const QString& text) {
    _inner->setText(t, text);
}
QRect WrappedAccessible::rect() const {
    return _inner->rect();
}
QAccessible::Role WrappedAccessible::role() const {
    return _inner->role();
}
QAccessible::State WrappedAccessible::state() const {
    return _inner->state();
}
QColor WrappedAccessible::foregroundColor() const {
    return _inner->foregroundColor();
}
QColor WrappedAccessible::backgroundColor() const {
    return _inner->backgroundColor();
}
void* WrappedAccessible::interface_cast(QAccessible::InterfaceType type) {
    return _inner->interface_cast(type);
}

QAccessibleInterface* innerAccessibleOf(QObject* object, bool& asking) {
    // Factories run inside the query, so the flag is needed only for its duration. It must be the
    // same flag that the calling factory tests; a factory with a flag of its own can still answer.
    asking = true;
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(object);
    asking = false;
    return inner;
}

namespace {

class Reinstaller : public QAccessible::ActivationObserver {
public:
    // Each call moves the factory in front again; activation moves them all, in the order they
    // were first installed.
    void install(QAccessible::InterfaceFactory factory) {
        // Listed once, so that activation moves each factory once and the order of first
        // installation stays.
        if (!_factories.contains(factory)) {
            _factories.append(factory);
        }
        reinstall(factory);
    }
    void accessibilityActiveChanged(bool active) override {
        if (active) {
            for (QAccessible::InterfaceFactory factory : std::as_const(_factories)) {
                reinstall(factory);
            }
        }
    }

private:
    static void reinstall(QAccessible::InterfaceFactory factory) {
        // Removal has to come first: Qt ignores the installation of a factory that it already has,
        // which would leave it in its old place.
        QAccessible::removeFactory(factory);
        QAccessible::installFactory(factory);
    }

    QList<QAccessible::InterfaceFactory> _factories;
};

}  // namespace

void installAccessibleFactoryInFront(QAccessible::InterfaceFactory factory) {
    // Static because Qt keeps only a pointer to the observer, which must outlive this call. The
    // second static registers it on the first call alone, however many factories follow.
    static Reinstaller reinstaller;
    static const bool observing = [] {
        QAccessible::installActivationObserver(&reinstaller);
        return true;
    }();
    Q_UNUSED(observing);
    reinstaller.install(factory);
}

}  // namespace nimbral
