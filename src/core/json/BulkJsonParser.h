// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"

#include <QByteArrayView>

namespace nimbral {

// A strict JSON parser that builds the same ordered_json value as nlohmann's own parse, but
// copies runs of plain string bytes in bulk. nlohmann's lexer handles one byte at a time and
// needs about 4 s for the 186 MB ciphertext string of a vault with a 100 MiB attachment; this
// reads it at memory speed. Numbers are handed to nlohmann, so their values match exactly.
//
// Like nlohmann: RFC 8259 grammar, a leading UTF-8 byte order mark is skipped, strings must be
// valid UTF-8, a repeated key keeps its first position and its last value. Unlike it: nesting
// deeper than 512 levels is refused instead of exhausting the stack.
class BulkJsonParser {
public:
    // Throws FormatException on invalid JSON or invalid UTF-8.
    static Json parse(QByteArrayView utf8);
};

}  // namespace nimbral
