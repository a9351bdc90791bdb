// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace nimbral::import {

// A CSV file as text: its first row and the rows after it.
struct CsvTable {
    QStringList header;
    QList<QStringList> rows;
};

// Reads CSV as RFC 4180 has it, and as spreadsheets and managers write it: fields separated by
// commas (by semicolons when the header row has those and no comma), a field in double quotes may
// hold commas, line breaks and doubled quotes; rows end in CRLF or LF (a lone CR too); a UTF-8 byte
// order mark is dropped; the last row needs no line break; rows may have fewer or more fields than
// the header (the reader of the rows decides); blank lines are no rows. Cells are kept as they are,
// spaces included. Throws ImportException: EMPTY_FILE (no header row), NOT_UTF8,
// UNTERMINATED_QUOTE.
CsvTable readCsvTable(QByteArrayView utf8);

// One row as CSV: every field quoted, quotes doubled, CRLF at the end.
QByteArray csvRow(const QStringList& fields);

}  // namespace nimbral::import
