// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/HeldCalls.h"

#include <QCoreApplication>

namespace nimbral::test {

void releaseHeldCalls(bool& hold, const int& waiting, const std::function<void()>& release) {
    hold = false;
    while (waiting > 0) {
        release();
        QCoreApplication::processEvents();
    }
}

}  // namespace nimbral::test
