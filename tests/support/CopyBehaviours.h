// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/LargeBuffers.h"

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace nimbral::test {

// A copy hook (largebuffers::CopyBytes) that also sees the whole input it copies from.
using InputCopy =
    std::function<bool(const std::string& input, const char* from, std::size_t size, char* out)>;

// The ways copying can go for a reader that takes copies of its input: made whole, refused at
// once, refused after the first piece, refused past the middle of the input.
inline std::vector<std::pair<const char*, InputCopy>> copyBehaviours() {
    const auto copy = [](const char* from, std::size_t size, char* out) {
        std::memcpy(out, from, size);
        return true;
    };
    return {
        {"whole", [copy](const std::string&, const char* from, std::size_t size,
                         char* out) { return copy(from, size, out); }},
        {"refused", [](const std::string&, const char*, std::size_t, char*) { return false; }},
        {"refused after one piece",
         [copy, calls = 0](const std::string&, const char* from, std::size_t size,
                           char* out) mutable { return copy(from, size, out) && ++calls == 1; }},
        {"refused past the middle",
         [copy](const std::string& input, const char* from, std::size_t size, char* out) {
             return from + size <= input.data() + input.size() / 2 && copy(from, size, out);
         }},
    };
}

// The hook over input, for one reader: a behaviour that counts its calls starts again.
inline largebuffers::CopyBytes copyingFrom(const std::string& input, InputCopy copy) {
    return [&input, copy = std::move(copy)](const char* from, std::size_t size, char* out) mutable {
        return copy(input, from, size, out);
    };
}

}  // namespace nimbral::test
