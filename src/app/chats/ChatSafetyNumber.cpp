// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatSafetyNumber.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QStringList>

#include <utility>

namespace nimbral {

namespace {

// Reduces each key text to bytes, then orders, hashes and prints the pair, so swapping the
// arguments changes nothing.
QByteArray keyBytes(const QString& key) {
    const QByteArray text = key.trimmed().toUtf8();
    // Decoding is strict: one invalid character makes the whole trimmed text count as it stands,
    // instead of being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : text;
}

}  // namespace

QString chatSafetyNumber(const QString& keyA, const QString& keyB) {
    QByteArray lower = keyBytes(keyA);
    QByteArray higher = keyBytes(keyB);
    if (higher < lower) {
        std::swap(lower, higher);
    }
    QCryptographicHash hash(QCryptographicHash::Sha512);
    hash.addData(QByteArrayView("qb.chat.safety-number.v1"));
    hash.addData(lower);
    hash.addData(higher);
    const QByteArray digest = hash.result();
    QStringList groups;
    for (int group = 0; group < 12; ++group) {
        quint64 value = 0;
        for (int i = 0; i < 5; ++i) {
            // Without the cast, a byte of 0x80 or more could sign-extend where char is signed and
            // overwrite the bits already gathered.
            value = (value << 8) | static_cast<quint8>(digest[group * 5 + i]);
        }
        // Zero padding keeps each group five digits wide: 1200042 leaves 42, written 00042.
        groups.append(QStringLiteral("%1").arg(value % 100000, 5, 10, QLatin1Char('0')));
    }
    return groups.join(QLatin1Char(' '));
}

}  // namespace nimbral
