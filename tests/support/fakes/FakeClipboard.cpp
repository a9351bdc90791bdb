// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/fakes/FakeClipboard.h"

namespace nimbral::test {

void FakeClipboard::setSecretText(const QString& text) {
    content = text;
    ++secretWrites;
}

void FakeClipboard::clear() {
    content.clear();
    ++clears;
}

}  // namespace nimbral::test
