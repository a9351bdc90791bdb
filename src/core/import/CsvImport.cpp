// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/CsvImport.h"

#include "core/import/CsvExport.h"
#include "core/import/CsvReader.h"
#include "core/import/ImportException.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace nimbral::import {

namespace {

// Reads password CSV files of several programs into the import's common items. The header decides
// the dialect, the dialect gives each column a role, and readRows builds an item from each row
// through itemOf, then applies the steps that belong to one dialect. Both public readers end in
// readRows: one derives the mapping from the header, the other takes the caller's and passes the
// unknown dialect, so no dialect step runs. Column names are compared trimmed and in lower case,
// except for the vault's own header, which must match in case and order.
QString key(const QString& column) {
    return column.trimmed().toLower();
}

QSet<QString> keys(const QStringList& columns) {
    QSet<QString> set;
    for (const QString& column : columns) {
        set.insert(key(column));
    }
    return set;
}

// The set holds names that went through key, so the names given here must be in lower case: "login
// name" finds a column headed "Login Name".
bool hasAll(const QSet<QString>& set, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!set.contains(QString::fromUtf8(name))) {
            return false;
        }
    }
    return true;
}

bool hasAny(const QSet<QString>& set, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (set.contains(QString::fromUtf8(name))) {
            return true;
        }
    }
    return false;
}

CsvDialect dialectOf(const QStringList& header) {
    QStringList trimmed;
    for (const QString& column : header) {
        trimmed.append(column.trimmed());
    }
    // Must come before the KeePass test: the vault's own header also holds title, username,
    // password, url and notes, and would be taken for that family, losing the meaning of its
    // "space" column.
    if (trimmed == csvExportHeader()) {
        return CsvDialect::nimbral;
    }
    const QSet<QString> set = keys(header);
    if (hasAll(set, {"name", "login_uri", "login_username", "login_password"})) {
        return CsvDialect::bitwarden;
    }
    if (hasAll(set, {"title", "username", "password", "url", "notes"}) ||
        hasAll(set, {"account", "login name", "password", "web site", "comments"})) {
        return CsvDialect::keepass;
    }
    // An address, a user name and a password alone are too common to name a source, so one more
    // telling column is required. A header of just these three stays unknown and needs a mapping
    // from the caller.
    if (hasAll(set, {"url", "username", "password"}) &&
        hasAny(set, {"name", "httprealm", "formactionorigin", "guid"})) {
        return CsvDialect::browser;
    }
    return CsvDialect::unknown;
}

// The role of a column by its name within a dialect, or by the usual names for a guess.
ColumnRole roleOf(CsvDialect dialect, const QString& column) {
    // The keys are looked up with the result of key, so a new one must be in lower case and
    // without outer spaces, or it will not match.
    static const QHash<QString, ColumnRole> usual = {
        {QStringLiteral("title"), ColumnRole::title},
        {QStringLiteral("name"), ColumnRole::title},
        {QStringLiteral("account"), ColumnRole::title},
        {QStringLiteral("название"), ColumnRole::title},
        {QStringLiteral("username"), ColumnRole::username},
        {QStringLiteral("user name"), ColumnRole::username},
        {QStringLiteral("user"), ColumnRole::username},
        {QStringLiteral("login"), ColumnRole::username},
        {QStringLiteral("login name"), ColumnRole::username},
        {QStringLiteral("login_username"), ColumnRole::username},
        {QStringLiteral("email"), ColumnRole::username},
        {QStringLiteral("e-mail"), ColumnRole::username},
        {QStringLiteral("логин"), ColumnRole::username},
        {QStringLiteral("password"), ColumnRole::password},
        {QStringLiteral("login_password"), ColumnRole::password},
        {QStringLiteral("пароль"), ColumnRole::password},
        {QStringLiteral("url"), ColumnRole::url},
        {QStringLiteral("uri"), ColumnRole::url},
        {QStringLiteral("login_uri"), ColumnRole::url},
        {QStringLiteral("website"), ColumnRole::url},
        {QStringLiteral("web site"), ColumnRole::url},
        {QStringLiteral("site"), ColumnRole::url},
        {QStringLiteral("сайт"), ColumnRole::url},
        {QStringLiteral("totp"), ColumnRole::totp},
        {QStringLiteral("otp"), ColumnRole::totp},
        {QStringLiteral("otpauth"), ColumnRole::totp},
        {QStringLiteral("login_totp"), ColumnRole::totp},
        {QStringLiteral("otpsecret"), ColumnRole::totp},
        {QStringLiteral("notes"), ColumnRole::notes},
        {QStringLiteral("note"), ColumnRole::notes},
        {QStringLiteral("comments"), ColumnRole::notes},
        {QStringLiteral("extra"), ColumnRole::notes},
        {QStringLiteral("заметки"), ColumnRole::notes},
        {QStringLiteral("group"), ColumnRole::folder},
        {QStringLiteral("folder"), ColumnRole::folder},
        {QStringLiteral("grouping"), ColumnRole::folder},
        {QStringLiteral("category"), ColumnRole::folder},
        {QStringLiteral("папка"), ColumnRole::folder},
    };
    const QString name = key(column);
    switch (dialect) {
        case CsvDialect::bitwarden:
            // "fields", "type" and the URI list are read by the dialect itself.
            if (name == QLatin1String("notes")) {
                return ColumnRole::notes;
            }
            break;
        case CsvDialect::browser:
            // Firefox's realm, form origin, guid and times are of no use in an entry.
            if (name == QLatin1String("httprealm") || name == QLatin1String("formactionorigin") ||
                name == QLatin1String("guid") || name.startsWith(QLatin1String("time"))) {
                return ColumnRole::ignore;
            }
            break;
        case CsvDialect::keepass:
            // KeePassXC's icon and times, and the rest of the family's bookkeeping.
            if (!usual.contains(name)) {
                return ColumnRole::ignore;
            }
            break;
        case CsvDialect::nimbral:
            // The column is not kept as text; readRows looks it up by name to decide whether the
            // item is a note.
            if (name == QLatin1String("space")) {
                return ColumnRole::ignore;
            }
            break;
        case CsvDialect::unknown:
            break;
    }
    // A column the table does not know is dropped along with its values, so a heading that should
    // be imported without a caller's mapping needs an entry above.
    return usual.value(name, ColumnRole::ignore);
}

// Gives one entry per header column in the same order; itemOf and readRows rely on this and use a
// column's index for both lists.
QList<ColumnMapping> mappingOf(CsvDialect dialect, const QStringList& header) {
    QList<ColumnMapping> mapping;
    mapping.reserve(header.size());
    for (const QString& column : header) {
        mapping.append(ColumnMapping{.role = roleOf(dialect, column), .fieldName = {}});
    }
    return mapping;
}

// Finds the first column with that name, which must be given in lower case. The -1 for a missing
// column can go straight to cell.
qsizetype columnOf(const QStringList& header, const char* name) {
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (key(header.at(i)) == QLatin1String(name)) {
            return i;
        }
    }
    return -1;
}

QString cell(const QStringList& row, qsizetype column) {
    // A missing column and a row shorter than the header both read as an empty cell, so callers
    // need no check of their own.
    return column >= 0 && column < row.size() ? row.at(column) : QString();
}

bool allEmpty(const QStringList& row) {
    for (const QString& value : row) {
        if (!value.trimmed().isEmpty()) {
            return false;
        }
    }
    return true;
}

// Blank lines are dropped and the break is put only between lines, so "a", "" and "b" become "a",
// a line break and "b". Several notes columns of one row are merged this way.
void appendLine(QString& text, const QString& line) {
    if (line.trimmed().isEmpty()) {
        return;
    }
    if (!text.isEmpty()) {
        text.append(u'\n');
    }
    text.append(line);
}

// The folder is left out on purpose of this test: a row that names only a folder holds nothing to
// make an entry from. A field counts by its value, not by its name.
bool hasText(const ImportedItem& item) {
    const auto filled = [](const QString& value) { return !value.trimmed().isEmpty(); };
    if (filled(item.title) || filled(item.username) || filled(item.password) || filled(item.url) ||
        filled(item.totp) || filled(item.notes)) {
        return true;
    }
    for (const ImportedField& field : item.fields) {
        if (filled(field.value)) {
            return true;
        }
    }
    return false;
}

// A single role given to a second column keeps that column as a field of its own name.
void setOnce(QString& slot, ImportedItem& item, const QString& column, const QString& value) {
    if (value.trimmed().isEmpty()) {
        return;
    }
    // The first value that is not blank takes the slot. With the columns "username" and "email", a
    // blank user name lets the e-mail become the username; when both are filled, the e-mail
    // becomes a field named "email".
    if (slot.isEmpty()) {
        slot = value;
    } else {
        item.fields.append(ImportedField{.name = column.trimmed(), .value = value});
    }
}

ImportedItem itemOf(const QStringList& header, const QList<ColumnMapping>& mapping,
                    const QStringList& row) {
    ImportedItem item;
    // The loop follows the row, not the header: a short row leaves the remaining parts empty, and
    // a long one reaches the branch for extra cells.
    for (qsizetype i = 0; i < row.size(); ++i) {
        const QString& value = row.at(i);
        const QString column = header.value(i);
        if (i >= header.size()) {
            // Cells past the header (a row that lost its quoting) are kept rather than lost.
            appendLine(item.notes, value);
            continue;
        }
        // The caller's mapping may be shorter than the header; value() then gives a default
        // ColumnMapping, the same one readRows uses to switch a column off.
        const ColumnMapping role = mapping.value(i);
        switch (role.role) {
            case ColumnRole::ignore:
                break;
            case ColumnRole::title:
                setOnce(item.title, item, column, value);
                break;
            case ColumnRole::username:
                setOnce(item.username, item, column, value);
                break;
            case ColumnRole::password:
                setOnce(item.password, item, column, value);
                break;
            case ColumnRole::url:
                setOnce(item.url, item, column, value);
                break;
            case ColumnRole::totp:
                setOnce(item.totp, item, column, value);
                break;
            case ColumnRole::notes:
                appendLine(item.notes, value);
                break;
            case ColumnRole::folder:
                // Trimmed, unlike the other values: a folder is a name that is compared and split
                // later, while spaces at the ends of a password may belong to it.
                setOnce(item.folder, item, column, value.trimmed());
                break;
            case ColumnRole::field:
                // This role may be given to several columns, and each adds its own field. Without
                // a field name from the mapping, the column's heading is used.
                if (!value.trimmed().isEmpty()) {
                    item.fields.append(ImportedField{
                        .name = role.fieldName.isEmpty() ? column.trimmed() : role.fieldName,
                        .value = value});
                }
                break;
        }
    }
    return item;
}

// Bitwarden's "fields" cell: one "name: value" per line.
QList<ImportedField> bitwardenFields(const QString& text) {
    QList<ImportedField> fields;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        // Splitting at the line feed leaves the carriage return of a CRLF pair at the end of the
        // line, where it would become part of the value.
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        // Only the first ": " separates, so a value may contain it too: "PIN: 12: 34" gives the
        // name "PIN" and the value "12: 34". A line without it is kept as a value with no name.
        const qsizetype colon = line.indexOf(QLatin1String(": "));
        if (colon < 0) {
            fields.append(ImportedField{.name = {}, .value = line});
        } else {
            fields.append(ImportedField{.name = line.left(colon), .value = line.mid(colon + 2)});
        }
    }
    return fields;
}

// Bitwarden's URIs are one cell, separated by commas.
void bitwardenUris(ImportedItem& item, const QString& text) {
    const QStringList uris = text.split(u',', Qt::SkipEmptyParts);
    for (const QString& uri : uris) {
        const QString trimmed = uri.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        // The column's own role was switched off in readRows, so url is still empty here unless
        // another column filled it; in that case each URI becomes a field.
        if (item.url.isEmpty()) {
            item.url = trimmed;
        } else {
            item.fields.append(ImportedField{.name = QStringLiteral("сайт"), .value = trimmed});
        }
    }
}

// KeePassXC writes each group as a path from the database's root group ("Root/Work"); the root's
// name is no folder of the user's. A file of bare group names (older exports) has no such root:
// its groups are kept even when all items share one.
void dropCommonRoot(QList<ImportedItem>& items) {
    // The first group of the first path; "" for a path like "/Mail", which is no root.
    std::optional<QString> root;
    // Set once a folder contains a slash, which tells group paths from bare group names.
    bool paths = false;
    for (const ImportedItem& item : items) {
        if (item.folder.isEmpty()) {
            continue;
        }
        // Gives "Root" for "Root/Work" and for "Root" alone, and empty text for "/Mail".
        const QString first = item.folder.section(u'/', 0, 0);
        if (!root) {
            root = first;
        } else if (first != *root) {
            // One differing first group means there is no common root. Nothing has been changed
            // yet, so the folders stay as they were.
            return;
        }
        paths = paths || item.folder.contains(u'/');
    }
    if (!root || root->isEmpty() || !paths) {
        return;
    }
    // A second loop is needed because the decision rests on all items. "Root/Work/Mail" becomes
    // "Work/Mail", and an item directly in "Root" ends up without a folder.
    for (ImportedItem& item : items) {
        item.folder = item.folder.section(u'/', 1);
    }
}

ImportResult readRows(const CsvTable& table, CsvDialect dialect,
                      const QList<ColumnMapping>& mapping) {
    ImportResult result;
    result.items.reserve(table.rows.size());
    // Outside their dialect these indexes stay -1, so a column that merely shares the name has no
    // special effect in other files.
    const qsizetype typeColumn =
        dialect == CsvDialect::bitwarden ? columnOf(table.header, "type") : -1;
    const qsizetype fieldsColumn =
        dialect == CsvDialect::bitwarden ? columnOf(table.header, "fields") : -1;
    const qsizetype urisColumn =
        dialect == CsvDialect::bitwarden ? columnOf(table.header, "login_uri") : -1;
    const qsizetype spaceColumn =
        dialect == CsvDialect::nimbral ? columnOf(table.header, "space") : -1;
    // A copy, since the mapping is const and roleOf gives "login_uri" the url role. Left on,
    // itemOf would put the whole list of URIs into url as one value.
    QList<ColumnMapping> rowMapping = mapping;
    if (dialect == CsvDialect::bitwarden) {
        // The URIs and fields are read below.
        for (const qsizetype column : {fieldsColumn, urisColumn}) {
            if (column >= 0) {
                // The index is in range because the Bitwarden dialect arrives only with a mapping
                // made by mappingOf, which has an entry for each header column.
                rowMapping[column] = ColumnMapping{};
            }
        }
    }
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList& row = table.rows.at(r);
        // A fully blank row is passed over without a report, unlike a row that has some content
        // but yields no entry.
        if (allEmpty(row)) {
            continue;
        }
        ImportedItem item = itemOf(table.header, rowMapping, row);
        if (dialect == CsvDialect::bitwarden) {
            bitwardenUris(item, cell(row, urisColumn));
            item.fields.append(bitwardenFields(cell(row, fieldsColumn)));
            item.notesOnly = cell(row, typeColumn).trimmed() == QLatin1String("note");
        }
        if (dialect == CsvDialect::nimbral) {
            item.notesOnly = cell(row, spaceColumn).trimmed() == QLatin1String("notes");
        }
        // The KeePass family has no kind of item: one with nothing but notes is a note, as its
        // KDBX reader has it.
        if (dialect == CsvDialect::keepass) {
            // The title plays no part in this: a title with notes is still a note, while a title
            // alone is not.
            item.notesOnly = item.username.isEmpty() && item.password.isEmpty() &&
                             item.url.isEmpty() && item.totp.isEmpty() && item.fields.isEmpty() &&
                             !item.notes.isEmpty();
        }
        // LastPass writes the same header as the browsers, with "extra", "grouping" and "totp";
        // its secure notes have the site "http://sn".
        if (dialect == CsvDialect::browser && item.url.trimmed() == QLatin1String("http://sn")) {
            // The address is only a marker, so it is removed before the test below; a row with
            // nothing else is then reported as empty.
            item.url.clear();
            item.notesOnly = true;
        }
        // Has to follow the dialect steps, since they add fields and URIs and may clear the url. A
        // row gets here without text when, for example, only ignored columns or the folder are
        // filled.
        if (!hasText(item)) {
            // The number shown counts the header as row 1, so the first data row, with r = 0, is
            // row 2. Blank rows passed over above still count.
            result.skipped.append(SkippedItem{
                .title = QStringLiteral("строка %1").arg(r + 2),
                .reason = QStringLiteral("в строке нет ничего, что стало бы записью"),
                .code = QStringLiteral("EMPTY"),
            });
            continue;
        }
        result.items.append(std::move(item));
    }
    // Waits until all rows are read, as one item outside the common root is enough to keep the
    // folders unchanged. Skipped rows have no say in it.
    if (dialect == CsvDialect::keepass) {
        dropCommonRoot(result.items);
    }
    return result;
}

}  // namespace

// Reads the whole table though only the header is used. An unknown dialect is a normal result
// here, whereas readCsv without a mapping throws for it.
CsvDetection detectCsv(QByteArrayView utf8) {
    const CsvTable table = readCsvTable(utf8);
    return CsvDetection{.dialect = dialectOf(table.header), .columns = table.header};
}

QList<ColumnMapping> suggestedCsvMapping(const QStringList& columns) {
    // Passing the unknown dialect leaves only the table of usual names, without any program's
    // exceptions. The list fits the readCsv overload that takes a mapping, provided some column
    // got a role that overload accepts.
    return mappingOf(CsvDialect::unknown, columns);
}

ImportResult readCsv(QByteArrayView utf8) {
    const CsvTable table = readCsvTable(utf8);
    const CsvDialect dialect = dialectOf(table.header);
    if (dialect == CsvDialect::unknown) {
        throw ImportException("UNKNOWN_DIALECT");
    }
    return readRows(table, dialect, mappingOf(dialect, table.header));
}

ImportResult readCsv(QByteArrayView utf8, const QList<ColumnMapping>& mapping) {
    const CsvTable table = readCsvTable(utf8);
    // Fewer entries than columns are accepted, and the rest get the default mapping in itemOf; an
    // entry beyond the header would refer to no column.
    if (mapping.size() > table.header.size()) {
        throw ImportException("BAD_MAPPING", "more columns mapped than the header has");
    }
    // A one-time code key, a folder or a free field does not count: a mapping made of those alone
    // is refused before any row is read.
    bool mapsText = false;
    for (const ColumnMapping& column : mapping) {
        mapsText = mapsText || column.role == ColumnRole::title ||
                   column.role == ColumnRole::username || column.role == ColumnRole::password ||
                   column.role == ColumnRole::url || column.role == ColumnRole::notes;
    }
    if (!mapsText) {
        throw ImportException("BAD_MAPPING",
                              "no column holds a title, login, password, site "
                              "or notes");
    }
    // The dialect stays unknown even if the header would be recognised, so the caller's mapping is
    // followed as given: a cell with several URIs remains one value, and no item is marked as a
    // note.
    return readRows(table, CsvDialect::unknown, mapping);
}

}  // namespace nimbral::import
