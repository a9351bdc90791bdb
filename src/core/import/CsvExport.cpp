// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/CsvExport.h"

#include "core/import/CsvReader.h"
#include "core/models/EntryMessageText.h"

namespace nimbral::import {

namespace {

// The columns after the title that the conversion of an imported item writes as labelled
// lines, in its order.
constexpr const char16_t* labelledColumns[] = {u"логин", u"пароль", u"сайт", u"totp"};

}  // namespace

const QStringList& csvExportHeader() {
    static const QStringList header = {
        QStringLiteral("title"), QStringLiteral("username"), QStringLiteral("password"),
        QStringLiteral("url"),   QStringLiteral("totp"),     QStringLiteral("notes"),
        QStringLiteral("space"),
    };
    return header;
}

CsvExport exportCsv(const QList<VaultEntry>& entries) {
    CsvExport exported;
    exported.csv = csvRow(csvExportHeader());
    for (const VaultEntry& entry : entries) {
        if (entry.space != QLatin1String("main") && entry.space != QLatin1String("notes")) {
            ++exported.chatEntriesLeftOut;
            continue;
        }
        if (!entry.attachments.isEmpty()) {
            exported.attachmentsLeftOut += entry.attachments.size();
            ++exported.entriesWithAttachments;
        }
        const QStringList lines = _entryMessageLines(entry);
        QStringList row(csvExportHeader().size());
        qsizetype next = 0;
        if (!lines.isEmpty()) {
            row[0] = lines.at(0);
            next = 1;
        }
        // A labelled line goes to its column only when the import writes it back the same: the
        // label, ": " and the value as it stands.
        for (qsizetype column = 0; column < 4; ++column) {
            if (next >= lines.size()) {
                break;
            }
            const QString prefix =
                QString::fromUtf16(labelledColumns[column]) + QStringLiteral(": ");
            const QString& line = lines.at(next);
            if (!line.startsWith(prefix)) {
                continue;
            }
            const QString value = line.mid(prefix.size());
            if (value.isEmpty() || value != _trimMessageText(value)) {
                continue;
            }
            row[column + 1] = value;
            ++next;
        }
        row[5] = lines.mid(next).join(u'\n');
        row[6] = entry.space;
        exported.csv += csvRow(row);
        ++exported.entries;
    }
    return exported;
}

}  // namespace nimbral::import
