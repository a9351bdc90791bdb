// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one bounded JSON reader that every input from outside goes through. Within nlohmann's
// own safe depth it must accept exactly what nlohmann accepts and build the same value; beyond
// it, it refuses instead of exhausting the stack.

#include "FuzzSupport.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"

#include <algorithm>
#include <optional>

using namespace nimbral;

namespace {

// Enough to compare values with nlohmann's recursive parser without overflowing the stack.
constexpr std::ptrdiff_t kComparedOpenings = 200;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView text = fuzz::bytes(data, size);
    std::optional<Json> bulk;
    try {
        bulk = BulkJsonParser::parse(text);
    } catch (const FormatException&) {
    }
    if (std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{') >
        kComparedOpenings) {
        return 0;
    }
    // nlohmann takes a NUL byte for the end of the input and ignores what follows; no JSON text
    // holds one, so the reader must refuse it.
    if (text.contains('\0')) {
        fuzz::check(!bulk, "accepts a NUL byte");
        return 0;
    }
    const Json reference = Json::parse(text.begin(), text.end(), nullptr, false);
    fuzz::check(bulk.has_value() == !reference.is_discarded(),
                "accepts what nlohmann refuses, or the other way round");
    if (bulk) {
        fuzz::check(bulk->dump() == reference.dump(), "reads another value than nlohmann");
    }
    return 0;
}
