#pragma once

#include <QHostAddress>

#include <string>

namespace nimbral::server {

// An IPv4 address mapped into IPv6 as the plain IPv4 address; any other address as it is.
QHostAddress plainAddress(const QHostAddress& address);

// The address as a key for limits: IPv6 addresses by their /64 network, which one holder
// usually owns whole.
std::string addressKey(const QHostAddress& address);

}  // namespace nimbral::server
