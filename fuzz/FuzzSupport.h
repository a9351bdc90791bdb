// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Shared by the fuzz targets: each reads one input with one reader, lets through only the
// exceptions that reader documents, and checks what must hold for whatever it accepted. Anything
// else (a crash, another exception, a sanitizer report, a failed check) is a finding.
namespace nimbral::fuzz {

inline QByteArrayView bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// A property that holds for every input did not: abort, so that libFuzzer keeps the input and
// the corpus replay fails. Only the name of the check is printed, never the input.
inline void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Splits off the first byte of the input as a selector (0 for an empty input).
inline std::uint8_t takeByte(const std::uint8_t*& data, std::size_t& size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t first = *data;
    ++data;
    --size;
    return first;
}

}  // namespace nimbral::fuzz
