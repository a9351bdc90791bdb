// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>

namespace nimbral {

// A reference to an interface of a QObject that turns null when that object is destroyed, for
// flows that may outlive what they were given (the interface itself is no QObject, so QPointer
// cannot hold it).
template <typename Interface>
class GuardedRef {
public:
    GuardedRef() = default;
    template <typename Object>
    explicit GuardedRef(Object& object) : _object(&object), _interface(&object) {}

    Interface* get() const { return _object ? _interface : nullptr; }
    Interface* operator->() const { return get(); }
    explicit operator bool() const { return !_object.isNull(); }

private:
    QPointer<QObject> _object;
    Interface* _interface = nullptr;
};

}  // namespace nimbral
