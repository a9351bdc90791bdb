// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace nimbral {

// The system clipboard as the workspace uses it: plain text marked as a secret.
class ClipboardService {
public:
    virtual ~ClipboardService() = default;

    // Puts the text on the clipboard with the formats that keep clipboard managers and clipboard
    // history from storing it.
    virtual void setSecretText(const QString& text) = 0;
    virtual QString text() const = 0;
    virtual void clear() = 0;

protected:
    ClipboardService() = default;
    ClipboardService(const ClipboardService&) = default;
    ClipboardService& operator=(const ClipboardService&) = default;
};

// The formats beside text/plain that mark a copied value as a secret, as (MIME type, bytes):
// KDE's password-manager hint, which Klipper and most Linux clipboard managers honour, and on
// Windows the registered formats that keep it out of clipboard monitors, clipboard history and
// the cloud clipboard.
QList<QPair<QString, QByteArray>> secretClipboardFormats(bool windows);

}  // namespace nimbral
