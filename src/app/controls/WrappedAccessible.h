// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointer>

namespace nimbral {

// Qt Quick's own accessible node of an object, wrapped: everything passes through to it, and a
// subclass overrides only what it reads differently.
class WrappedAccessible : public QAccessibleInterface {
public:
    WrappedAccessible(QObject* object, QAccessibleInterface* inner);
    ~WrappedAccessible() override;
    WrappedAccessible(const WrappedAccessible&) = delete;
    WrappedAccessible& operator=(const WrappedAccessible&) = delete;

    bool isValid() const override;
    QObject* object() const override;
    QWindow* window() const override;
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override;
    QAccessibleInterface* focusChild() const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int index) const override;
    int childCount() const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text t, const QString& text) override;
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    QColor foregroundColor() const override;
    QColor backgroundColor() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

protected:
    QPointer<QObject> _item;
    QAccessibleInterface* _inner;

private:
    QAccessible::Id _innerId;
};

// Qt Quick's own node of an object, asked of the other factories while `asking` is set, so that
// the factory that asks does not answer itself.
QAccessibleInterface* innerAccessibleOf(QObject* object, bool& asking);

// Installs a factory and keeps it in front: factories installed later are asked first, so once
// Qt Quick has installed its own (when a window exists, or accessibility turns on) it moves in
// front again. Called once a factory.
void installAccessibleFactoryInFront(QAccessible::InterfaceFactory factory);

}  // namespace nimbral
