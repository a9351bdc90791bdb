// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral {

// Qt 6.4 hands the clear text of a masked text field (TextInput.Password) to every reader of the
// accessibility tree, although the screen shows only "•". Installs a reader in front of every
// text input that passes everything through but the text of a masked field, which it gives as
// the mask (and that tells a disabled field as disabled, which Qt 6.4 does not either). Installed
// before the first window; installs itself again when accessibility turns on, so that it is asked
// before Qt Quick's own.
void installMaskedTextAccessibility();

}  // namespace nimbral
