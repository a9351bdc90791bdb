// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nimbral {

// Qt 6.4 tells assistive technology too little of a Qt Quick control's state: a disabled control
// reads as enabled, a switch whose owner decides its state (checkable: false) reads as a plain
// button with no on/off state, and a running BusyIndicator does not read as busy. Installs a
// reader in front of every control that passes everything through and adds those states.
// Installed before the first window; installs itself again when accessibility turns on, so that it
// is asked before Qt Quick's own.
void installControlStateAccessibility();

}  // namespace nimbral
