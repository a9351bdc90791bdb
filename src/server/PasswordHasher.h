// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>
#include <mutex>
#include <string>

namespace nimbral::server {

// Sync passwords are kept only as Argon2id hashes in libsodium's self-describing string form,
// so raising the limits later still verifies older hashes (and needsRehash tells when to renew).
// Safe to use from several threads at once: the service hashes on its worker pool.
class PasswordHasher {
public:
    PasswordHasher(unsigned long long opsLimit, std::size_t memLimit);

    // Throws ApiError::internal when the hash cannot be computed (out of memory).
    std::string hash(const std::string& password) const;
    bool verify(const std::string& storedHash, const std::string& password) const;
    bool needsRehash(const std::string& storedHash) const;
    // A hash of no one's password, made once: verifying against it costs what a real check costs.
    const std::string& dummyHash() const;

private:
    unsigned long long _opsLimit;
    std::size_t _memLimit;
    mutable std::once_flag _dummyMade;
    mutable std::string _dummyHash;
};

}  // namespace nimbral::server
