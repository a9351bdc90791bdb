// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/CsvReader.h"

#include "core/import/ImportException.h"

#include <QStringDecoder>

namespace nimbral::import {

namespace {

// Turns CSV bytes into rows of text cells, and a list of cells back into one CSV line. Reading
// decodes the whole input first, picks the separator from the first line, then walks the text
// once, collecting characters into a cell, cells into a row and rows into the table, whose first
// row is taken out as the header. Writing shares nothing with reading and uses commas alone.
QString decodeUtf8(QByteArrayView utf8) {
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        utf8 = utf8.sliced(3);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() is meaningful only after
    // it. Being stateless, the decoder counts a sequence cut off at the end as an error.
    QString text = decoder.decode(utf8);
    if (decoder.hasError()) {
        throw ImportException("NOT_UTF8");
    }
    return text;
}

// A line holding just "" counts as blank too, while a lone separator makes two empty cells and is
// kept.
bool blank(const QStringList& row) {
    return row.size() == 1 && row.constFirst().isEmpty();
}

// Spreadsheets of many locales save CSV with semicolons: a header row that holds semicolons and
// no comma outside quotes is read so.
QChar separatorOf(const QString& text) {
    bool quoted = false;
    bool semicolon = false;
    for (const QChar c : text) {
        if (c == u'"') {
            // A doubled quote flips this twice, so the state after it is unchanged.
            quoted = !quoted;
        } else if (!quoted && c == u',') {
            return u',';
        } else if (!quoted && c == u';') {
            semicolon = true;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            break;
        }
    }
    return semicolon ? u';' : u',';
}

}  // namespace

CsvTable readCsvTable(QByteArrayView utf8) {
    const QString text = decodeUtf8(utf8);
    const QChar separator = separatorOf(text);
    QList<QStringList> rows;
    QStringList row;
    QString field;
    const qsizetype size = text.size();
    qsizetype i = 0;
    // A quoted field is read to its closing quote; whatever follows that quote up to the next
    // separator is kept as written (as spreadsheets do), rather than refused.
    bool rowOpen = false;
    while (i < size) {
        const QChar c = text.at(i);
        // A quote opens a quoted part only at the start of a cell: in ab"c it is an ordinary
        // character.
        if (c == u'"' && field.isEmpty()) {
            ++i;
            bool closed = false;
            while (i < size) {
                const QChar q = text.at(i);
                if (q == u'"') {
                    if (i + 1 < size && text.at(i + 1) == u'"') {
                        field.append(u'"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field.append(q);
                ++i;
            }
            if (!closed) {
                // Counts the rows kept so far, header included and blank lines left out.
                throw ImportException("UNTERMINATED_QUOTE",
                                      "row " + std::to_string(rows.size() + 1));
            }
            rowOpen = true;
            continue;
        }
        if (c == separator) {
            row.append(field);
            field.clear();
            rowOpen = true;
            ++i;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            ++i;
            if (c == u'\r' && i < size && text.at(i) == u'\n') {
                ++i;
            }
            row.append(field);
            field.clear();
            if (!blank(row)) {
                rows.append(row);
            }
            row.clear();
            rowOpen = false;
            continue;
        }
        field.append(c);
        rowOpen = true;
        ++i;
    }
    // Text ending in a line break leaves no row open, so no extra row appears; "a," without one
    // still gives two cells.
    if (rowOpen) {
        row.append(field);
        if (!blank(row)) {
            rows.append(row);
        }
    }
    if (rows.isEmpty()) {
        throw ImportException("EMPTY_FILE");
    }
    CsvTable table;
    table.header = rows.takeFirst();
    table.rows = std::move(rows);
    return table;
}

QByteArray csvRow(const QStringList& fields) {
    QByteArray row;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            row.append(',');
        }
        QString quoted = fields.at(i);
        // Works on a copy: a"b is written as "a""b".
        quoted.replace(u'"', QStringLiteral("\"\""));
        row.append('"');
        row.append(quoted.toUtf8());
        row.append('"');
    }
    row.append("\r\n");
    return row;
}

}  // namespace nimbral::import
