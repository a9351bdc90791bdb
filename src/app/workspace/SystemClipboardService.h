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
