// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/PasswordHasher.h"

#include "server/ApiError.h"

#include <sodium.h>

namespace nimbral::server {

PasswordHasher::PasswordHasher(unsigned long long opsLimit, std::size_t memLimit)
    : _opsLimit(opsLimit), _memLimit(memLimit) {}

std::string PasswordHasher::hash(const std::string& password) const {
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(out, password.data(), password.size(), _opsLimit, _memLimit) != 0) {
        throw ApiError::internal();
    }
    return out;
}

bool PasswordHasher::verify(const std::string& storedHash, const std::string& password) const {
    if (storedHash.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::needsRehash(const std::string& storedHash) const {
    return crypto_pwhash_str_needs_rehash(storedHash.c_str(), _opsLimit, _memLimit) != 0;
}

const std::string& PasswordHasher::dummyHash() const {
    std::call_once(_dummyMade, [this] {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        _dummyHash = hash(std::string(reinterpret_cast<const char*>(random), sizeof random));
    });
    return _dummyHash;
}

}  // namespace nimbral::server
