// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHostAddress>

#include <string>
#include <vector>

namespace nimbral::server {

// An IPv4 address mapped into IPv6 as the plain IPv4 address; any other address as it is.
QHostAddress plainAddress(const QHostAddress& address);

// The address as a key for limits: IPv6 addresses by their /64 network, which one holder
// usually owns whole.
std::string addressKey(const QHostAddress& address);

// The keys an address's limits are counted under: an IPv4 address alone; an IPv6 /64 and also
// its /56, since one holder is often given a /56 and could spread attempts over 256 /64s.
std::vector<std::string> limitKeys(const std::string& addressKey);

}  // namespace nimbral::server
