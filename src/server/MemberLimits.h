// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstddef>

// The longest value, in UTF-8 bytes, that a request member of each kind may hold.
namespace nimbral::server::limits {

inline constexpr std::size_t maxEmailBytes = 320;
inline constexpr std::size_t maxPasswordBytes = 1024;
inline constexpr std::size_t maxNameBytes = 200;
inline constexpr std::size_t maxKeyBytes = 8192;
inline constexpr std::size_t maxIdBytes = 256;

// The whole body of an endpoint that takes only small members (sign-in, devices, chat identity
// and contacts): room for all of its members at their longest.
inline constexpr long long maxSmallBodyBytes = 32 * 1024;

}  // namespace nimbral::server::limits
