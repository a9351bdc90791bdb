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

}  // namespace nimbral::server
