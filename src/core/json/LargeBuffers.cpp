// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/json/LargeBuffers.h"

#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace nimbral::largebuffers {

void adviseFill(void* data, std::size_t size) {
#if defined(MADV_HUGEPAGE)
    if (data == nullptr || size < kThreshold) {
        return;
    }
    // Only whole huge pages inside the buffer: the advice applies to whole pages, and the
    // memory around the buffer belongs to someone else.
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) {
        // Advice only: a kernel without transparent huge pages refuses it, which changes
        // nothing but the speed.
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)size;
#endif
}

QByteArray uninitialized(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    adviseFill(bytes.data(), static_cast<std::size_t>(size));
    return bytes;
}

void assign(std::string& text, const char* bytes, std::size_t size) {
    text.clear();
    text.reserve(size);
    adviseFill(text.data(), size);
    text.assign(bytes, size);
}

QByteArray copy(QByteArrayView bytes) {
    QByteArray out = uninitialized(bytes.size());
    if (!bytes.isEmpty()) {
        std::memcpy(out.data(), bytes.data(), static_cast<std::size_t>(bytes.size()));
    }
    return out;
}

void reserve(QByteArray& out, qsizetype size) {
    const qsizetype used = out.size();
    out.reserve(used + size);
    adviseFill(out.data() + used, static_cast<std::size_t>(size));
}

}  // namespace nimbral::largebuffers
