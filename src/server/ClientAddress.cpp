// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ClientAddress.h"

#include <QByteArray>

namespace nimbral::server {

QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

std::string addressKey(const QHostAddress& address) {
    const QHostAddress plain = plainAddress(address);
    if (plain.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR bytes = plain.toIPv6Address();
        return QByteArray(reinterpret_cast<const char*>(bytes.c), 8).toHex().toStdString() +
               "::/64";
    }
    return plain.toString().toStdString();
}

std::vector<std::string> limitKeys(const std::string& addressKey) {
    static constexpr std::string_view slash64 = "::/64";
    if (addressKey.size() != 16 + slash64.size() || !addressKey.ends_with(slash64)) {
        return {addressKey};
    }
    return {addressKey, addressKey.substr(0, 14) + "::/56"};
}

}  // namespace nimbral::server
