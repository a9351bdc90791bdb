// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "BenchVaults.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <sys/resource.h>

namespace nimbral::bench {

Vault sampleVault(int entries) {
    QRandomGenerator random(20250305);
    const QStringList services = {"Почта",   "Банк",    "Роутер", "VPN",    "GitHub", "Госуслуги",
                                  "Магазин", "Телефон", "Облако", "Сервер", "Wi-Fi",  "Хостинг"};
    const qint64 start =
        Timestamp::parse(std::string_view("2023-03-01T09:00:00")).microsecondsSinceEpoch();
    const qint64 twoYears = qint64(2) * 365 * 24 * 3600 * 1'000'000;
    Vault vault = Vault::empty(Timestamp::fromMicrosecondsSinceEpoch(start, false));
    vault.entries.reserve(entries);
    for (int i = 0; i < entries; ++i) {
        const QString id = QStringLiteral("message-%1").arg(start + i);
        const QString service = services[random.bounded(services.size())];
        const int roll = random.bounded(100);
        const QString space = roll < 55 ? "main" : (roll < 97 ? "notes" : "chats");
        QList<VaultCustomField> fields;
        const QStringList lines = {
            service + QStringLiteral(" %1").arg(i),
            QStringLiteral("логин: user%1@example.org").arg(random.bounded(100000)),
            QStringLiteral("пароль: K%1-x9!q-%2")
                .arg(random.bounded(1000000))
                .arg(random.bounded(1000)),
            QStringLiteral("https://%1.example.org/account/%2")
                .arg(service.toLower())
                .arg(random.bounded(100000)),
        };
        for (qsizetype n = 0; n < lines.size(); ++n) {
            fields.append({.id = id + "-field-" + QString::number(n + 1),
                           .label = "Значение",
                           .value = lines[n],
                           .secret = false});
        }
        VaultEntry entry{
            .id = id,
            .space = space,
            .title = lines[0],
            .customFields = fields,
            .updatedAt = Timestamp::fromMicrosecondsSinceEpoch(
                start + qint64(random.bounded(1'000'000)) * (twoYears / 1'000'000), false),
        };
        if (i % 10 == 0) {
            entry.website = QStringLiteral("portal-%1.example.org").arg(i);
            entry.notes = QStringLiteral("Заметка к записи %1\nвторая строка").arg(i);
        }
        vault.entries.append(entry);
    }
    return vault;
}

double peakResidentMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) * 1024 / 1e6;
}

bool resetPeakResident() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

QByteArray randomBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(20250305);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / sizeof(quint32));
    return bytes;
}

Vault vaultWithAttachment() {
    const Timestamp at = Timestamp::parse(std::string_view("2025-03-05T09:00:00.000001"));
    VaultEntry entry{
        .id = QStringLiteral("message-1"),
        .space = QStringLiteral("notes"),
        .title = QStringLiteral("archive.bin"),
        .attachments = {{.id = QStringLiteral("attachment-1-0"),
                         .name = QStringLiteral("archive.bin"),
                         .size = attachmentBytes,
                         .base64Data = randomBytes(attachmentBytes).toBase64(),
                         .createdAt = at}},
        .updatedAt = at,
    };
    Vault vault = Vault::empty(at);
    vault.entries.append(entry);
    return vault;
}

}  // namespace nimbral::bench
