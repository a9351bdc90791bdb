// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <functional>
#include <string>

// Buffers of a large vault (a file of 100 MiB is a few hundred megabytes of JSON, ciphertext and
// Base64) are filled once, front to back, right after they are allocated. With 4 KiB pages that
// costs one page fault per 4 KiB, which dominates saving and opening such a vault; asking the
// kernel for transparent huge pages first turns that into one fault per 2 MiB. Small buffers are
// left alone, and where the system offers no huge pages the hint does nothing.
namespace nimbral::largebuffers {

// Below this, buffers are not worth a system call.
inline constexpr std::size_t kThreshold = std::size_t(8) << 20;

// Hints that the not yet touched memory [data, data + size) will be filled completely.
void adviseFill(void* data, std::size_t size);

// A byte array of size bytes, uninitialised, with the hint given.
QByteArray uninitialized(qsizetype size);

// Sets text to a copy of bytes, with the hint given before the copy.
void assign(std::string& text, const char* bytes, std::size_t size);

// A copy of bytes, with the hint given before the copy.
QByteArray copy(QByteArrayView bytes);

// Reserves capacity in out for size bytes more and gives the hint for them.
void reserve(QByteArray& out, qsizetype size);

// Copies size bytes of an input, from from on, into out without reading them through from, and
// tells whether it could. A mapped file is read this way: on some machines (virtual ones above
// all) taking a page through its mapping costs several times what copying it from the page cache
// into a small buffer that stays in the processor's cache does.
using CopyBytes = std::function<bool(const char* from, std::size_t size, char* out)>;

// The piece of input a reader of long runs copies at a time: small enough to stay in the cache.
inline constexpr std::size_t kCopyPiece = std::size_t(1) << 20;

}  // namespace nimbral::largebuffers
