// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/controls/MaskedTextAccessibility.h"

#include <QAccessibleTextInterface>
#include <QQuickItem>

#include "app/controls/WrappedAccessible.h"

namespace nimbral {

namespace {

// TextInput.Password and TextInput.PasswordEchoOnEdit
bool masked(const QObject* item) {
    const int echoMode = item->property("echoMode").toInt();
    return echoMode == 2 || echoMode == 3;
}

// Qt 6.4 empties a masked field's accessible name; it is read from the field's label instead (a
// property "label" of our fields, else the standard placeholder text).
QString labelOf(const QObject* item) {
    const QString label = item->property("label").toString();
    return label.isEmpty() ? item->property("placeholderText").toString() : label;
}

// Qt Quick's own node of the input, wrapped: the text of a masked field is read as its mask.
class MaskedTextInputAccessible : public WrappedAccessible, public QAccessibleTextInterface {
public:
    using WrappedAccessible::WrappedAccessible;

    QString text(QAccessible::Text t) const override {
        QString text = _inner->text(t);
        if (!isMasked()) {
            return text;
        }
        if (t == QAccessible::Value) {
            return mask();
        }
        if (t == QAccessible::Name && text.isEmpty()) {
            text = labelOf(_item);
        }
        const QString clear = clearText();
        return clear.isEmpty() ? text : text.replace(clear, mask());
    }
    QAccessible::State state() const override {
        QAccessible::State state = _inner->state();
        if (isMasked()) {
            state.passwordEdit = true;
        }
        // Qt 6.4 reads a disabled field as enabled.
        if (const auto* item = qobject_cast<const QQuickItem*>(_item.data());
            item != nullptr && !item->isEnabled()) {
            state.disabled = true;
        }
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return innerText() != nullptr ? static_cast<QAccessibleTextInterface*>(this) : nullptr;
        }
        return _inner->interface_cast(type);
    }

    // The text interface: positions pass through, the text is the mask while masked.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        innerText()->selection(selectionIndex, startOffset, endOffset);
    }
    int selectionCount() const override { return innerText()->selectionCount(); }
    void addSelection(int startOffset, int endOffset) override {
        innerText()->addSelection(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        innerText()->removeSelection(selectionIndex);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        innerText()->setSelection(selectionIndex, startOffset, endOffset);
    }
    int cursorPosition() const override { return innerText()->cursorPosition(); }
    void setCursorPosition(int position) override { innerText()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override {
        if (!isMasked()) {
            return innerText()->text(startOffset, endOffset);
        }
        return mask().mid(startOffset, endOffset - startOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override {
        if (!isMasked()) {
            return innerText()->textBeforeOffset(offset, boundaryType, startOffset, endOffset);
        }
        return maskAround(offset - 1, boundaryType, startOffset, endOffset, false);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override {
        if (!isMasked()) {
            return innerText()->textAfterOffset(offset, boundaryType, startOffset, endOffset);
        }
        return maskAround(offset + 1, boundaryType, startOffset, endOffset, false);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override {
        if (!isMasked()) {
            return innerText()->textAtOffset(offset, boundaryType, startOffset, endOffset);
        }
        return maskAround(offset, boundaryType, startOffset, endOffset, true);
    }
    int characterCount() const override { return innerText()->characterCount(); }
    QRect characterRect(int offset) const override { return innerText()->characterRect(offset); }
    int offsetAtPoint(const QPoint& point) const override {
        return innerText()->offsetAtPoint(point);
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        innerText()->scrollToSubstring(startIndex, endIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        return innerText()->attributes(offset, startOffset, endOffset);
    }

private:
    QAccessibleTextInterface* innerText() const { return _inner->textInterface(); }
    bool isMasked() const { return _item != nullptr && masked(_item); }
    QString clearText() const { return _item->property("text").toString(); }
    QString mask() const {
        const QString character = _item->property("passwordCharacter").toString();
        return QString(clearText().size(), character.isEmpty() ? QChar(u'•') : character.front());
    }
    // A masked text has no words or lines to tell apart: a character, or the whole mask.
    QString maskAround(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset, bool whole) const {
        const QString all = mask();
        *startOffset = 0;
        *endOffset = 0;
        if (boundaryType == QAccessible::CharBoundary) {
            if (offset < 0 || offset >= all.size()) {
                return {};
            }
            *startOffset = offset;
            *endOffset = offset + 1;
            return all.mid(offset, 1);
        }
        if (!whole) {
            return {};
        }
        *endOffset = int(all.size());
        return all;
    }
};

// Set while the factory asks for Qt Quick's own node of an input.
bool askingForInner = false;

QAccessibleInterface* maskedTextFactory(const QString& /*className*/, QObject* object) {
    if (askingForInner || object == nullptr || !object->inherits("QQuickTextInput")) {
        return nullptr;
    }
    QAccessibleInterface* inner = innerAccessibleOf(object, askingForInner);
    if (inner == nullptr) {
        return nullptr;
    }
    return new MaskedTextInputAccessible(object, inner);
}

}  // namespace

void installMaskedTextAccessibility() {
    installAccessibleFactoryInFront(maskedTextFactory);
}

}  // namespace nimbral
