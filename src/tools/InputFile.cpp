// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "InputFile.h"

#include "core/files/AtomicFileWriter.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace nimbral::tools {

InputFile::InputFile(const QString& path) : _file(path) {
    if (!_file.open(QIODevice::ReadOnly)) {
        throw FileAccessException(_file.errorString().toStdString());
    }
    const qint64 size = _file.size();
    if (size > 0) {
        if (uchar* map = _file.map(0, size)) {
            _bytes = QByteArrayView(reinterpret_cast<const char*>(map), size);
            _mapped = true;
            return;
        }
    }
    _read = _file.readAll();
    if (_file.error() != QFileDevice::NoError) {
        throw FileAccessException(_file.errorString().toStdString());
    }
    _bytes = _read;
}

void InputFile::release(QByteArrayView part) const {
#if defined(__linux__) && defined(MADV_DONTNEED)
    if (!_mapped || part.isEmpty()) {
        return;
    }
    // Whole pages inside the part only: the pages at its edges may still be needed.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(part.data());
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(part.size())) & ~(page - 1);
    if (end > first) {
        // Private and read-only: the pages are dropped from this process only, never lost.
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
#else
    (void)part;
#endif
}

bool InputFile::copy(const char* from, std::size_t size, char* out) const {
#if defined(__linux__)
    const char* end = _bytes.data() + _bytes.size();
    if (!_mapped || from < _bytes.data() || from > end ||
        size > static_cast<std::size_t>(end - from)) {
        return false;
    }
    const int fd = _file.handle();
    auto offset = static_cast<off_t>(from - _bytes.data());
    while (size > 0) {
        const ssize_t got = pread(fd, out, size, offset);
        if (got <= 0) {
            return false;  // an error, or a file cut short since it was mapped
        }
        out += got;
        offset += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
#else
    (void)from;
    (void)size;
    (void)out;
    return false;
#endif
}

}  // namespace nimbral::tools
