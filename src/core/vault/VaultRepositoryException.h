// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <stdexcept>
#include <string>

namespace nimbral {

// A repository operation failed for a reason of its own, named by code ("NO_LOCAL_VAULT",
// "NO_BIOMETRIC_PACKAGE", "BACKUP_TOO_LARGE", "INVALID_BACKUP", "UNSUPPORTED_BACKUP",
// "BIOMETRIC_AUTH_FAILED").
class VaultRepositoryException : public std::runtime_error {
public:
    explicit VaultRepositoryException(std::string code)
        : std::runtime_error("VaultRepositoryException(" + code + ")"), _code(std::move(code)) {}

    QString code() const { return QString::fromStdString(_code); }

private:
    std::string _code;
};

}  // namespace nimbral
