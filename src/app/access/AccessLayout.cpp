// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/access/AccessLayout.h"

namespace nimbral {

void AccessLayout::setWindowWidth(qreal width) {
    if (width == _windowWidth) {
        return;
    }
    _windowWidth = width;
    Q_EMIT changed();
}

void AccessLayout::setWindowHeight(qreal height) {
    if (height == _windowHeight) {
        return;
    }
    _windowHeight = height;
    Q_EMIT changed();
}

}  // namespace nimbral
