// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <string>
#include <string_view>

namespace nimbral::server {

// Initialises libsodium once per process; false when it cannot be used.
bool initSodium();

// A session token: 256 random bits, URL-safe Base64 without padding (safe in a query string).
std::string newToken();
// What the database keeps instead of a token: its SHA-256 as lowercase hex.
std::string tokenHash(std::string_view token);
// An identifier for users, devices, contacts and messages: 128 random bits as lowercase hex.
std::string newId();
// SHA-256 of the bytes, 64 lowercase hex digits.
std::string sha256Hex(std::string_view data);
// Comparison whose time depends only on the lengths.
bool constantTimeEquals(std::string_view a, std::string_view b);

}  // namespace nimbral::server
