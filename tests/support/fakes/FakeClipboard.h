// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/workspace/ClipboardService.h"

#include <QString>

namespace nimbral::test {

// A clipboard in memory.
class FakeClipboard : public ClipboardService {
public:
    QString content;
    int secretWrites = 0;
    int clears = 0;

    void setSecretText(const QString& text) override;
    QString text() const override { return content; }
    void clear() override;
};

}  // namespace nimbral::test
