// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <stdexcept>
#include <string>

namespace nimbral {

// A text that should hold a fixed format (JSON of a record, a time, Base64) does not.
class FormatException : public std::runtime_error {
public:
    explicit FormatException(const std::string& message)
        : std::runtime_error("FormatException: " + message) {}
};

}  // namespace nimbral
