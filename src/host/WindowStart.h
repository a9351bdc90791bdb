// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QQuickWindow;

namespace nimbral::host {

// Places the app's window at (10, 10) with an outer size of 1280 x 720 logical pixels, frame
// included, scaled for the monitor's DPI, and shows it so that it becomes visible only once its
// first frame has been drawn.
void placeAndRevealWindow(QQuickWindow& window);

}  // namespace nimbral::host
