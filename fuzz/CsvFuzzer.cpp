// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// CSV exports of other managers as the import reads them: the first byte seeds a column mapping,
// the rest is the file. The file's dialect is detected, read by it when it is known (and refused
// as unknown otherwise), read again by the mapping the import screen suggests and by one made of
// the seed (every role, custom fields of their own name too), and each result converted into
// entries. The table itself must come back cell for cell when written as CSV and read again, and
// a known dialect's items in the other order when its rows are.

#include "FuzzSupport.h"
#include "ImportedEntriesChecks.h"

#include "core/import/CsvImport.h"
#include "core/import/CsvReader.h"
#include "core/import/ImportException.h"

#include <algorithm>

using namespace nimbral;
using namespace nimbral::import;

namespace {

bool mapsText(const QList<ColumnMapping>& mapping) {
    for (const ColumnMapping& column : mapping) {
        switch (column.role) {
            case ColumnRole::title:
            case ColumnRole::username:
            case ColumnRole::password:
            case ColumnRole::url:
            case ColumnRole::notes:
                return true;
            default:
                break;
        }
    }
    return false;
}

qsizetype rowsWithText(const CsvTable& table) {
    qsizetype count = 0;
    for (const QStringList& row : table.rows) {
        for (const QString& cell : row) {
            if (!cell.trimmed().isEmpty()) {
                ++count;
                break;
            }
        }
    }
    return count;
}

void checkRead(const ImportResult& result, const CsvTable& table) {
    // Rows of blanks are dropped silently; every other row is an item or skipped as empty.
    fuzz::check(result.items.size() + result.skipped.size() == rowsWithText(table),
                "a row is neither an item nor skipped");
    for (const SkippedItem& skipped : result.skipped) {
        fuzz::check(skipped.code == u"EMPTY", "a row skipped for another reason than no text");
    }
    fuzz::checkConversion(result);
}

QList<ColumnMapping> mappingOfSeed(std::uint8_t seed, qsizetype columns) {
    QList<ColumnMapping> mapping;
    // At most one column past the header, which the reader must refuse.
    const qsizetype count = seed % 7 == 0 ? columns + 1 : columns - (seed % 3 == 0 ? 1 : 0);
    std::uint32_t state = seed;
    for (qsizetype i = 0; i < count; ++i) {
        state = state * 1'103'515'245u + 12'345u;
        const auto role = static_cast<ColumnRole>((state >> 16) % 9);
        mapping.append(ColumnMapping{
            .role = role,
            .fieldName = role == ColumnRole::field && (state >> 8) % 2 == 0 ? QStringLiteral("поле")
                                                                            : QString(),
        });
    }
    return mapping;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t seed = fuzz::takeByte(data, size);
    const QByteArrayView input = fuzz::bytes(data, size);
    CsvDetection detection;
    CsvTable table;
    try {
        detection = detectCsv(input);
    } catch (const ImportException& e) {
        const QString code = e.code();
        fuzz::check(code == u"EMPTY_FILE" || code == u"NOT_UTF8" || code == u"UNTERMINATED_QUOTE",
                    "a file refused for another reason than its text");
        return 0;
    }
    // What detection reads, the table reads too.
    table = readCsvTable(input);
    fuzz::check(table.header == detection.columns, "detection saw another header");

    QByteArray written = csvRow(table.header);
    for (const QStringList& row : table.rows) {
        written += csvRow(row);
    }
    const CsvTable again = readCsvTable(written);
    fuzz::check(again.header == table.header && again.rows == table.rows,
                "a table changes when written as CSV and read again");

    if (detection.dialect == CsvDialect::unknown) {
        try {
            readCsv(input);
            fuzz::check(false, "a file of no known dialect was read without a mapping");
        } catch (const ImportException& e) {
            fuzz::check(e.code() == u"UNKNOWN_DIALECT", "an unknown dialect refused otherwise");
        }
    } else {
        const ImportResult result = readCsv(input);
        checkRead(result, table);
        // Each row is read on its own: the rows in the other order give the same items in it.
        QByteArray reversed = csvRow(table.header);
        for (qsizetype r = table.rows.size() - 1; r >= 0; --r) {
            reversed += csvRow(table.rows.at(r));
        }
        QList<ImportedItem> items = readCsv(reversed).items;
        std::reverse(items.begin(), items.end());
        fuzz::check(items == result.items, "the items depend on the order of the rows");
    }

    const QList<ColumnMapping> suggested = suggestedCsvMapping(detection.columns);
    fuzz::check(suggested.size() == detection.columns.size(), "a suggestion of another width");
    for (const QList<ColumnMapping>& mapping :
         {suggested, mappingOfSeed(seed, detection.columns.size())}) {
        const bool fits = mapping.size() <= table.header.size() && mapsText(mapping);
        try {
            const ImportResult result = readCsv(input, mapping);
            fuzz::check(fits, "a mapping that does not fit was taken");
            checkRead(result, table);
        } catch (const ImportException& e) {
            fuzz::check(!fits && e.code() == u"BAD_MAPPING", "a fitting mapping was refused");
        }
    }
    return 0;
}
