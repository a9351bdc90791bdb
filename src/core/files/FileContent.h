// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

namespace nimbral {

// A file the open dialog returned: its name (the last component of its path) and its path.
struct PickedFile {
    QString name;
    QString path;
};

// A file read whole. When the file is larger than the limit it was read with, its bytes are not
// read at all and only its size is given.
struct FileContent {
    QByteArray bytes;
    qint64 size = 0;

    FileContent() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): content read in full is just its bytes.
    FileContent(QByteArray content) : bytes(std::move(content)), size(bytes.size()) {}
    static FileContent tooLarge(qint64 size) {
        FileContent content;
        content.size = size;
        return content;
    }
};

}  // namespace nimbral
