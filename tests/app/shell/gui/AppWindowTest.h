// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "support/gui/AppFixture.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace nimbral::test {

// The whole app in its window over a vault file in a temporary folder ("home/vault.json"), with
// what a user does there: create, unlock, write entries, read them.
class AppWindowTest : public AppFixture {
protected:
    static const QString masterPassword;

    void SetUp() override;

    // Starts the app (again) over the same vault file.
    void start(const AppDurations& durations = {}, QSize size = QSize(1000, 720));
    void type(const QString& objectName, const QString& text);
    void createVault();
    void unlock();
    // Types the lines into the composer (Enter between them) and sends with Ctrl+Enter.
    void send(const QStringList& lines);
    QStringList shownLines();
    bool accessScreenShown();
    // The temporary folder that holds "home", and a path in it.
    QDir folder() const { return QDir(_folder.path()); }
    QString folderPath(const QString& name) const { return _folder.filePath(name); }

private:
    QTemporaryDir _folder;
    AppDurations _durations;
};

}  // namespace nimbral::test
