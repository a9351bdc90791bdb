// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral {

// What the recovery dialog returns when it is submitted: the recovery key trimmed of surrounding
// white space and the new master password exactly as typed. Dismissing the dialog gives none.
struct RecoveryDialogResult {
    QString recoveryKey;
    QString newMasterPassword;

    bool operator==(const RecoveryDialogResult&) const = default;
};

}  // namespace nimbral
