// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace nimbral {

// On X11 every text selected with the mouse becomes the primary selection, which a middle click
// pastes anywhere and clipboard managers record, without the guard that copies get. While this
// application holds the primary selection, it is taken off after the given delay (counted from the
// last change) and when the application quits or the clearer goes; a selection made by another
// program since is left alone. Does nothing where there is no selection clipboard.
class SelectionClearer : public QObject {
    Q_OBJECT

public:
    explicit SelectionClearer(std::chrono::milliseconds clearAfter, QObject* parent = nullptr);
    ~SelectionClearer() override;

    // Clears the primary selection now if this application holds it.
    void clearIfOwned();

private:
    void selectionChanged();

    QTimer _timer;
};

}  // namespace nimbral
