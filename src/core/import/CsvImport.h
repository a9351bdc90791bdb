// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/import/ImportedItem.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace nimbral::import {

// The exports recognised by their header row.
enum class CsvDialect {
    // Title, Username, Password, URL, Notes (KeePassXC, KeePassX, KeePass 1.x's Account, Login
    // Name, Web Site, Comments, and other managers of the family), Group as the folder, TOTP.
    keepass,
    // folder, favorite, type, name, notes, fields, login_uri, login_username, login_password,
    // login_totp.
    bitwarden,
    // name, url, username, password, note (Chrome, Edge), or url, username, password, httpRealm,
    // formActionOrigin, guid, … (Firefox, without a name: the site's host is the title); also
    // LastPass's url, username, password, totp, extra, name, grouping, fav.
    browser,
    // The CSV that this vault's own export writes (csvExportHeader).
    nimbral,
    // Any other header: read with a column mapping given by the user.
    unknown,
};

// What a column of a generic CSV holds.
enum class ColumnRole { ignore, title, username, password, url, totp, notes, folder, field };

struct ColumnMapping {
    ColumnRole role = ColumnRole::ignore;
    // The custom field's name for ColumnRole::field; the column's header when empty.
    QString fieldName;

    bool operator==(const ColumnMapping&) const = default;
};

struct CsvDetection {
    CsvDialect dialect = CsvDialect::unknown;
    // The header row's cells, as written (for the mapping of an unknown dialect).
    QStringList columns;
};

// The dialect of the file by its header row. Throws ImportException as readCsvTable.
CsvDetection detectCsv(QByteArrayView utf8);

// A first guess at the mapping of a header, one per column: the usual names of each role (name,
// title, login, user name, e-mail, url, website, otp, notes, group, folder, …) in any letter case;
// everything else ignored. What the mapping screen starts from.
QList<ColumnMapping> suggestedCsvMapping(const QStringList& columns);

// The items of a CSV of a known dialect. Throws ImportException as readCsvTable, and
// UNKNOWN_DIALECT for a header of no known dialect.
ImportResult readCsv(QByteArrayView utf8);

// The items of any CSV by a mapping of its columns, one per column of the header (missing ones
// are ignored; more than the header has is BAD_MAPPING, as is a mapping that gives no column
// the title, the username, the password, the url or the notes). Rows with nothing in a mapped
// column are skipped as empty.
ImportResult readCsv(QByteArrayView utf8, const QList<ColumnMapping>& mapping);

}  // namespace nimbral::import
