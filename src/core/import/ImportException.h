// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace nimbral::import {

// A file of another manager that cannot be read at all, named by code: "EMPTY_FILE", "NOT_UTF8",
// "UNTERMINATED_QUOTE" (a quoted CSV field runs to the end of the file), "NO_HEADER",
// "UNKNOWN_DIALECT" (a CSV header no reader knows: read it with a column mapping),
// "BAD_MAPPING" (a mapping that does not fit the header), "NOT_BITWARDEN_JSON",
// "ENCRYPTED_EXPORT" (a password-protected or account-encrypted Bitwarden export). A single item
// that cannot become an entry is no failure: it is skipped with its reason.
class ImportException : public std::runtime_error {
public:
    explicit ImportException(std::string code, const std::string& detail = {})
        : std::runtime_error("ImportException(" + code + (detail.empty() ? "" : ": " + detail) +
                             ")"),
          _code(std::move(code)) {}

    QString code() const { return QString::fromStdString(_code); }

private:
    std::string _code;
};

}  // namespace nimbral::import
