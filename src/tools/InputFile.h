// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <cstddef>

namespace nimbral::tools {

// A file's bytes as the tool reads them: mapped where the system allows, so that a vault file of
// hundreds of megabytes is not copied into memory and its pages can be let go once read; read
// into memory otherwise (a pipe, a device).
class InputFile {
public:
    // Throws FileAccessException with the system's reason.
    explicit InputFile(const QString& path);
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    QByteArrayView bytes() const { return _bytes; }

    // Lets the system drop the pages inside part, a piece of bytes() not needed again soon: they
    // are read from the file again if touched. Does nothing for a file read into memory.
    void release(QByteArrayView part) const;

    // Copies size bytes of bytes(), from from on, into out by reading the file rather than its
    // mapping (largebuffers::CopyBytes); false for a file read into memory or when reading fails.
    bool copy(const char* from, std::size_t size, char* out) const;

private:
    QFile _file;
    QByteArray _read;
    QByteArrayView _bytes;
    bool _mapped = false;
};

}  // namespace nimbral::tools
