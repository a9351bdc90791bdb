// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "app/workspace/ClipboardService.h"

namespace nimbral {

// The application's system clipboard (QClipboard). Needs a GUI application object.
class SystemClipboardService final : public ClipboardService {
public:
    void setSecretText(const QString& text) override;
    QString text() const override;
    void clear() override;
};

}  // namespace nimbral
