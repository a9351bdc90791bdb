// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QUrl>

class QQmlEngine;

namespace nimbral {

// The app's window: the shell module's Main.qml.
QUrl appMainQmlUrl();

// Lets the engine find the app's QML modules, which are linked into the program.
void addAppQmlModules(QQmlEngine& engine);

}  // namespace nimbral
