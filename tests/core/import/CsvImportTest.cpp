// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportTestPrinting.h"
#include "core/import/CsvImport.h"
#include "core/import/CsvReader.h"
#include "core/import/ImportException.h"

#include <gtest/gtest.h>

#include <random>

namespace nimbral::import {
namespace {

// Feeds small CSV texts to the import and checks three levels of it: readCsvTable for raw cells,
// detectCsv for the dialect a header stands for, and readCsv for finished items, with a column
// mapping where the header is unknown. Many tests walk a table of cases and print the case's name
// or text on failure. importCode turns a refusal into a value: it runs a call and returns the code
// of the ImportException thrown, or a text that equals none of the expected codes. An exception of
// another type passes through it and fails the test in gtest.
QString importCode(const std::function<void()>& run) {
    try {
        run();
    } catch (const ImportException& e) {
        return e.code();
    }
    return QStringLiteral("(no failure)");
}

// --- The CSV reader ----------------------------------------------------------------------------

TEST(CsvReaderTest, ReadsQuotingLineEndsAndRaggedRows) {
    struct Case {
        const char* name;
        QByteArray csv;
        QStringList header;
        QList<QStringList> rows;
    };
    // Empty lines give no row, but ",," gives a row of three empty cells, and a short line such as
    // "4" stays one cell long instead of being padded. The separator follows from the header: in
    // "a,b;c" the comma wins and "b;c" is one name, while in "\"x,y\";z" the one comma is inside
    // quotes, so the semicolon separates.
    const Case cases[] = {
        {"LF", "a,b\n1,2\n", {"a", "b"}, {{"1", "2"}}},
        {"CRLF", "a,b\r\n1,2\r\n3,4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
        {"lone CR", "a,b\r1,2\r", {"a", "b"}, {{"1", "2"}}},
        {"BOM", "\xEF\xBB\xBFtitle,url\nx,y\n", {"title", "url"}, {{"x", "y"}}},
        {"no final line break", "a,b\n1,2", {"a", "b"}, {{"1", "2"}}},
        {"ragged last line", "a,b,c\n1,2,3\n4", {"a", "b", "c"}, {{"1", "2", "3"}, {"4"}}},
        {"empty cells", "a,b,c\n,,\n1,,\n", {"a", "b", "c"}, {{"", "", ""}, {"1", "", ""}}},
        {"trailing empty cell", "a,b\n1,\n", {"a", "b"}, {{"1", ""}}},
        {"blank lines", "a\n\n1\r\n\r\n2\n\n", {"a"}, {{"1"}, {"2"}}},
        {"quoted comma", "a,b\n\"x, y\",z\n", {"a", "b"}, {{"x, y", "z"}}},
        {"doubled quotes", "a\n\"say \"\"hi\"\"\"\n", {"a"}, {{"say \"hi\""}}},
        {"line breaks in quotes", "a,b\n\"l1\nl2\r\nl3\",z\n", {"a", "b"}, {{"l1\nl2\r\nl3", "z"}}},
        {"empty quoted field", "a,b\n\"\",\"\"\n", {"a", "b"}, {{"", ""}}},
        {"spaces kept", "a,b\n  x , y\n", {"a", "b"}, {{"  x ", " y"}}},
        {"quote inside a field", "a\nit\"s\n", {"a"}, {{"it\"s"}}},
        {"text after a closing quote", "a\n\"x\"y\n", {"a"}, {{"xy"}}},
        {"Cyrillic and emoji", "имя\n\"Почта 🐴\"\n", {"имя"}, {{"Почта 🐴"}}},
        {"header only", "a,b\r\n", {"a", "b"}, {}},
        {"semicolons of a spreadsheet", "a;b\n1;\"x;y\"\n", {"a", "b"}, {{"1", "x;y"}}},
        {"semicolons, a comma in quotes", "\"x,y\";z\n1;2\n", {"x,y", "z"}, {{"1", "2"}}},
        {"a comma wins over semicolons", "a,b;c\n1;2,3\n", {"a", "b;c"}, {{"1;2", "3"}}},
    };
    for (const Case& c : cases) {
        // The first record becomes the header and is not repeated among the rows, so a file of a
        // header alone has an empty row list.
        const CsvTable table = readCsvTable(c.csv);
        EXPECT_EQ(table.header, c.header) << c.name;
        EXPECT_EQ(table.rows, c.rows) << c.name;
    }
}

TEST(CsvReaderTest, RefusesWhatIsNoCsvText) {
    struct Case {
        QByteArray csv;
        const char* code;
    };
    // A byte order mark or line breaks alone count as empty, because no record is left to serve as
    // header. In the second quote case the doubled quote stands for a quote character, so the
    // field is still open when the text ends.
    const Case cases[] = {
        {"", "EMPTY_FILE"},
        {"\xEF\xBB\xBF", "EMPTY_FILE"},
        {"\r\n\n", "EMPTY_FILE"},
        {"a,b\n\"open,field\n", "UNTERMINATED_QUOTE"},
        {"a\n\"x\"\"\n", "UNTERMINATED_QUOTE"},
        // "Почта" in CP1251.
        {"title\n\xcf\xee\xf7\xf2\xe0\n", "NOT_UTF8"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(importCode([&] { readCsvTable(c.csv); }), c.code) << c.csv.toStdString();
    }
}

TEST(CsvReaderTest, RowsWrittenAreReadBackAsTheyWere) {
    // Holds an empty field, the separator, quotes, both kinds of line break, outer spaces and a
    // lone quote, so csvRow has to quote and double correctly for the reader to return them
    // unchanged.
    const QStringList fields = {"",         "plain",  "with, comma", "with \"quotes\"", "l1\nl2",
                                "l1\r\nl2", " pad  ", "\"",          "🐴,\n\""};
    // The same row is written twice because the reader takes the first as header; that way the
    // fields are checked both as column names and as cells.
    const CsvTable table = readCsvTable(csvRow(fields) + csvRow(fields));
    EXPECT_EQ(table.header, fields);
    ASSERT_EQ(table.rows.size(), 1);
    EXPECT_EQ(table.rows.first(), fields);
}

// Fields of every character that CSV treats specially, in random order and length: what is
// written is read back whole, whatever the mix.
TEST(CsvReaderTest, RandomFieldsSurviveTheRoundTrip) {
    const QStringList alphabet = {"a", ",", "\"", "\n", "\r", " ", ";", "я", "🐴", "\t"};
    // A fixed seed gives the same 300 rows on each run, so a failure can be repeated.
    std::mt19937 random(20270104);
    QByteArray csv;
    QList<QStringList> rows;
    for (int r = 0; r < 300; ++r) {
        QStringList row;
        // Between 2 and 6 fields, as the remainder is 0 to 4.
        const int fields = 2 + int(random() % 5);
        for (int f = 0; f < fields; ++f) {
            QString field;
            // Between 0 and 7 characters, so empty fields turn up as well.
            const int length = int(random() % 8);
            for (int c = 0; c < length; ++c) {
                // Picks whole strings, not UTF-16 units: the emoji takes two units, and half of it
                // would not survive the conversion to UTF-8.
                field += alphabet.at(qsizetype(random() % alphabet.size()));
            }
            row.append(field);
        }
        rows.append(row);
        csv += csvRow(row);
    }
    const CsvTable table = readCsvTable(csv);
    // The first random row is read as the header, so the data rows are compared from index 1 on.
    EXPECT_EQ(table.header, rows.first());
    EXPECT_EQ(table.rows, rows.mid(1));
}

// --- Dialects by their header ------------------------------------------------------------------

TEST(CsvImportTest, RecognisesEachManagersHeader) {
    struct Case {
        const char* name;
        QByteArray header;
        CsvDialect dialect;
    };
    // Letter case and spaces around a name do not hinder detection, as " TITLE ,
    // username,PASSWORD" shows. The set of columns decides: "url,username,password" alone is
    // unknown, yet with Firefox's further columns it is a browser's, and "title" in place of
    // "name" leads to keepass. The own export shares title, username, password, url and notes with
    // a keepass header and must still come out as nimbral.
    const Case cases[] = {
        {"KeePassXC",
         "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
         "\"Last Modified\",\"Created\"",
         CsvDialect::keepass},
        {"KeePassX", "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\"",
         CsvDialect::keepass},
        {"KeePass 1.x", "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"",
         CsvDialect::keepass},
        {"Safari", "Title,URL,Username,Password,Notes,OTPAuth", CsvDialect::keepass},
        {"Bitwarden",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
         "login_password,login_totp",
         CsvDialect::bitwarden},
        {"Bitwarden without reprompt",
         "folder,favorite,type,name,notes,fields,login_uri,login_username,login_password,"
         "login_totp",
         CsvDialect::bitwarden},
        {"Bitwarden organisation",
         "collections,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
         "login_totp",
         CsvDialect::bitwarden},
        {"Chrome", "name,url,username,password", CsvDialect::browser},
        {"Chrome with notes, Edge", "name,url,username,password,note", CsvDialect::browser},
        {"LastPass", "url,username,password,totp,extra,name,grouping,fav", CsvDialect::browser},
        {"Firefox",
         "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
         "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"",
         CsvDialect::browser},
        {"own export", "title,username,password,url,totp,notes,space", CsvDialect::nimbral},
        {"header in other letter case", " TITLE , username,PASSWORD,Url,notes",
         CsvDialect::keepass},
        {"a site, a login and a secret", "site,login,secret", CsvDialect::unknown},
        {"url, username, password only", "url,username,password", CsvDialect::unknown},
        {"one column", "Title", CsvDialect::unknown},
    };
    for (const Case& c : cases) {
        // A header without any data row is enough for detection.
        const CsvDetection detection = detectCsv(c.header + "\r\n");
        EXPECT_EQ(detection.dialect, c.dialect) << c.name;
        // The columns are reported as the reader gives them, so " TITLE " keeps its spaces and
        // capitals although detection looks past both.
        EXPECT_EQ(detection.columns, readCsvTable(c.header).header) << c.name;
    }
}

// Builds the expected item with folder, totp, fields and notesOnly left at their defaults; a test
// sets those afterwards. The arguments go username, password, url, which is not the column order
// of the Chrome cases, where the url comes second.
ImportedItem login(QString title, QString username, QString password, QString url,
                   QString notes = {}) {
    ImportedItem item;
    item.title = std::move(title);
    item.username = std::move(username);
    item.password = std::move(password);
    item.url = std::move(url);
    item.notes = std::move(notes);
    return item;
}

TEST(CsvImportTest, ReadsEachDialectsItems) {
    // The password's comma and quote come from the cell "p,a\"\"ss", where the doubled quote
    // stands for one, and the notes hold a line break from inside a quoted cell.
    ImportedItem keepassMail = login("Почта", "ivan", "p,a\"ss", "https://mail.example", "a\nb");
    // The cell says "Root/Work/Mail"; the three rows of that file share the first group "Root", so
    // it is cut off. For the same reason the item in plain "Root" has no folder.
    keepassMail.folder = "Work/Mail";
    keepassMail.totp = "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV";
    ImportedItem keepassTop = login("Top", "", "secret", "");
    ImportedItem keepassNote = login("Secure note", "", "", "", "only notes");
    keepassNote.folder = "Личное";
    // The row has text in its title and notes but no username, password or url, and the item is
    // expected to be marked as a note.
    keepassNote.notesOnly = true;
    ImportedItem bitwardenLogin =
        login("Bank", "me@example.com", "hunter2", "https://bank.example", "note line");
    bitwardenLogin.folder = "Finance";
    bitwardenLogin.totp = "JBFHX9CSUMMI2IFV";
    // The first of the two addresses in login_uri becomes the url and the second this labelled
    // field. The lines of the fields cell are split at their first colon, so "Question: Colour:
    // blue" has the value "Colour: blue", and a line without a colon becomes a value with an empty
    // name.
    bitwardenLogin.fields = {{"сайт", "https://m.bank.example"},
                             {"PIN", "1234"},
                             {"Question", "Colour: blue"},
                             {"", "a line without a name"}};
    // The LastPass row carries the same login, folder and TOTP but has no second address and no
    // custom fields.
    ImportedItem bitwardenLoginWithoutFields = bitwardenLogin;
    bitwardenLoginWithoutFields.fields.clear();
    ImportedItem bitwardenNote;
    bitwardenNote.title = "Wi-Fi";
    bitwardenNote.notes = "SSID home\nkey 42";
    bitwardenNote.notesOnly = true;
    // The title stays empty because Firefox writes no name column; a title from the site's host is
    // made later, in the conversion to entries.
    ImportedItem firefox = login("", "ivan", "pw", "https://accounts.example:8443");
    struct Case {
        const char* name;
        QByteArray csv;
        QList<ImportedItem> items;
    };
    const Case cases[] = {
        {"KeePassXC, the root group dropped",
         "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
         "\"Last Modified\",\"Created\"\n"
         "\"Root/Work/Mail\",\"Почта\",\"ivan\",\"p,a\"\"ss\",\"https://mail.example\","
         "\"a\nb\",\"otpauth://totp/x?secret=JBFHX9CSUMMI2IFV\",\"0\","
         "\"2024-01-01T00:00:00Z\",\"2024-01-01T00:00:00Z\"\n"
         "\"Root\",\"Top\",\"\",\"secret\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
         "\"Root/Личное\",\"Secure note\",\"\",\"\",\"\",\"only notes\",\"\",\"0\",\"\",\"\"\n",
         {keepassMail, keepassTop, keepassNote}},
        {"KeePass 1.x",
         "\"Account\",\"Login Name\",\"Password\",\"Web Site\",\"Comments\"\r\n"
         "\"Top\",\"\",\"secret\",\"\",\"\"\r\n",
         {keepassTop}},
        {"Bitwarden",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
         "login_password,login_totp\n"
         "Finance,1,login,Bank,note line,\"PIN: 1234\nQuestion: Colour: blue\na line without a "
         "name\",0,\"https://bank.example,https://m.bank.example\",me@example.com,hunter2,"
         "JBFHX9CSUMMI2IFV\n"
         ",,note,Wi-Fi,\"SSID home\nkey 42\",,0,,,,\n",
         {bitwardenLogin, bitwardenNote}},
        {"Chrome",
         "name,url,username,password,note\r\n"
         "Bank,https://bank.example,me@example.com,hunter2,note line\r\n",
         {login("Bank", "me@example.com", "hunter2", "https://bank.example", "note line")}},
        {"LastPass: its notes, folder and TOTP; a secure note",
         "url,username,password,totp,extra,name,grouping,fav\n"
         "https://bank.example,me@example.com,hunter2,JBFHX9CSUMMI2IFV,note line,Bank,Finance,1\n"
         "http://sn,,,,\"SSID home\nkey 42\",Wi-Fi,,0\n",
         {bitwardenLoginWithoutFields, bitwardenNote}},
        {"Firefox: its bookkeeping ignored",
         "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
         "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\n"
         "\"https://accounts.example:8443\",\"ivan\",\"pw\",,\"https://accounts.example\","
         "\"{5ec0}\",\"1700000000000\",\"1700000000000\",\"1700000000000\"\n",
         {firefox}},
    };
    for (const Case& c : cases) {
        const ImportResult result = readCsv(c.csv);
        EXPECT_EQ(result.items, c.items) << c.name;
        // None of these rows may be reported as skipped, so an item missing from a case cannot
        // hide as a skip.
        EXPECT_TRUE(result.skipped.isEmpty()) << c.name;
    }
}

TEST(CsvImportTest, KeepsGroupsWhenTheyShareNoRoot) {
    const ImportResult result = readCsv(
        "Group,Title,Username,Password,URL,Notes\nWork,a,,x,,\nHome/Kids,b,,y,,\n,c,,z,,\n");
    // "Work", "Home/Kids" and an empty group have no first part in common, so nothing is cut from
    // any of them.
    ASSERT_EQ(result.items.size(), 3);
    EXPECT_EQ(result.items[0].folder, "Work");
    EXPECT_EQ(result.items[1].folder, "Home/Kids");
    EXPECT_EQ(result.items[2].folder, "");
    // Bare group names that all items share are groups, not a root.
    const ImportResult bare =
        readCsv("Group,Title,Username,Password,URL,Notes\nInternet,a,,x,,\nInternet,b,,y,,\n");
    ASSERT_EQ(bare.items.size(), 2);
    EXPECT_EQ(bare.items[0].folder, "Internet");
    EXPECT_EQ(bare.items[1].folder, "Internet");
    // A path from an empty first group shares no root with "Root/…", in either order (the
    // first order lost both roots).
    for (const char* rows :
         {"/Mail,a,,x,,\nRoot/Work,b,,y,,\n", "Root/Work,b,,y,,\n/Mail,a,,x,,\n"}) {
        const ImportResult mixed =
            readCsv(QByteArray("Group,Title,Username,Password,URL,Notes\n") + rows);
        ASSERT_EQ(mixed.items.size(), 2);
        for (const ImportedItem& item : mixed.items) {
            // The expected folder is looked up by title, since the two cases hold the same rows in
            // opposite order.
            EXPECT_EQ(item.folder, QString(item.title == "a" ? "/Mail" : "Root/Work")) << rows;
        }
    }
}

TEST(CsvImportTest, EmptyRowsAndCellsAndRaggedRows) {
    const ImportResult result = readCsv(
        "name,url,username,password,note\n"
        ",,,,\n"                       // a spreadsheet's empty row: no item, no skip
        "Only name,,,,\n"              // a title alone is an item
        ",,,,   \n"                    // blanks only: no item either
        "Short,https://s.example\n"    // fewer cells than the header
        "Long,,u,p,n,extra1,extra2\n"  // more: the rest kept in the notes
        ",https://x.example,,,\n");    // no name: the conversion names it by its host
    // Six rows give four items: the row of empty cells and the one with blanks in the note column
    // yield nothing.
    ASSERT_EQ(result.items.size(), 4);
    EXPECT_EQ(result.items[0], login("Only name", "", "", ""));
    EXPECT_EQ(result.items[1], login("Short", "", "", "https://s.example"));
    // The header has five columns and this row seven cells. The two surplus cells are added to the
    // note, one per line, so text without a column is not lost.
    EXPECT_EQ(result.items[2], login("Long", "u", "p", "", "n\nextra1\nextra2"));
    EXPECT_EQ(result.items[3], login("", "", "", "https://x.example"));
    // The two rows without an item are not reported either, unlike a row that has text in a column
    // the import ignores.
    EXPECT_TRUE(result.skipped.isEmpty());
}

TEST(CsvImportTest, RowsWithTextOnlyInIgnoredColumnsAreSkippedWithTheirLine) {
    const ImportResult result =
        readCsv("Group,Title,Username,Password,URL,Notes,Icon\nRoot,,,,,,42\nRoot,ok,,,,,0\n");
    // A title is enough for the second row to be an item, while a group and an icon are not enough
    // for the first.
    ASSERT_EQ(result.items.size(), 1);
    ASSERT_EQ(result.skipped.size(), 1);
    EXPECT_EQ(result.skipped[0].code, "EMPTY");
    EXPECT_EQ(result.skipped[0].title, "строка 2");
}

TEST(CsvImportTest, DuplicateRowsAreAllRead) {
    // Whether a copy becomes an entry is the conversion's decision, for every format alike.
    const ImportResult result = readCsv("name,url,username,password\nA,u,l,p\nA,u,l,p\nA,u,l,p2\n");
    // The third row differs in its password, and the first two are equal; the reader returns the
    // three without comparing them.
    ASSERT_EQ(result.items.size(), 3);
    EXPECT_EQ(result.items[0], result.items[1]);
}

// --- A generic CSV by a mapping ----------------------------------------------------------------

TEST(CsvImportTest, UnknownHeaderNeedsAMapping) {
    const QByteArray csv =
        "Site,Login,Secret,PIN,Memo,Memo 2,Junk\n"
        "Bank,ivan,pw,1234,first,second,zzz\n";
    // Without a mapping an unknown header is refused rather than guessed at.
    EXPECT_EQ(importCode([&] { readCsv(csv); }), "UNKNOWN_DIALECT");
    // Roles belong to columns by position, one for each of the seven. A field role without a name
    // takes the column's header, so the fourth column becomes the field "PIN".
    const QList<ColumnMapping> mapping = {
        {ColumnRole::title, {}},  {ColumnRole::username, {}}, {ColumnRole::password, {}},
        {ColumnRole::field, {}},  {ColumnRole::notes, {}},    {ColumnRole::notes, {}},
        {ColumnRole::ignore, {}},
    };
    // Two columns with the notes role are joined in column order with a line break, and the
    // ignored "zzz" appears nowhere.
    ImportedItem expected = login("Bank", "ivan", "pw", "", "first\nsecond");
    expected.fields = {{"PIN", "1234"}};
    EXPECT_EQ(readCsv(csv, mapping).items, QList<ImportedItem>{expected});

    // A field of another name, a second password column kept as a field, a folder, a TOTP key;
    // columns past the mapping are ignored.
    const QList<ColumnMapping> other = {
        {ColumnRole::folder, {}}, {ColumnRole::password, {}},     {ColumnRole::password, {}},
        {ColumnRole::totp, {}},   {ColumnRole::field, "заметка"},
    };
    // The roles contradict the headers on purpose, to show that the mapping alone counts: "Bank"
    // becomes the folder, "ivan" the password and "1234" the TOTP key. The second password column
    // has its place taken and is kept as a field under its header "Secret", and "first" gets the
    // field name given in the mapping.
    ImportedItem second = login("", "", "ivan", "");
    second.folder = "Bank";
    second.totp = "1234";
    second.fields = {{"Secret", "pw"}, {"заметка", "first"}};
    EXPECT_EQ(readCsv(csv, other).items, QList<ImportedItem>{second});
}

TEST(CsvImportTest, RefusesAMappingThatDoesNotFit) {
    const QByteArray csv = "a,b\n1,2\n";
    // Three roles for two columns: a mapping may be shorter than the header, as the test above
    // shows, but not longer.
    EXPECT_EQ(importCode([&] {
                  readCsv(
                      csv,
                      {{ColumnRole::title, {}}, {ColumnRole::notes, {}}, {ColumnRole::notes, {}}});
              }),
              "BAD_MAPPING");
    // A folder and a TOTP key do not make an item by themselves, so a mapping with just these
    // roles is refused.
    EXPECT_EQ(importCode([&] {
                  readCsv(csv, {{ColumnRole::folder, {}}, {ColumnRole::totp, {}}});
              }),
              "BAD_MAPPING");
    // An empty mapping is still a mapping, and a wrong one: the code is BAD_MAPPING, not the
    // UNKNOWN_DIALECT that a call without a mapping gives for an unknown header.
    EXPECT_EQ(importCode([&] { readCsv(csv, {}); }), "BAD_MAPPING");
    // One username column beside an ignored one is enough for the mapping to be accepted.
    EXPECT_EQ(readCsv(csv, {{ColumnRole::ignore, {}}, {ColumnRole::username, {}}}).items.size(), 1);
}

TEST(CsvImportTest, SuggestsAMappingByTheUsualNames) {
    // Mixes letter cases, a Russian name, outer spaces and names run together such as "otpSecret";
    // "Colour" fits no role.
    const QStringList columns = {"Name",   "E-mail", "Website",    "OTP",       "Comments", "Group",
                                 "Пароль", "Colour", " password ", "otpSecret", "category"};
    // One suggestion for each column, in the same order, with an unfamiliar name set to ignore. A
    // role may come up more than once, as "Пароль" and " password " both suggest the password;
    // readCsv accepts that and keeps the second as a field.
    const QList<ColumnMapping> expected = {
        {ColumnRole::title, {}},    {ColumnRole::username, {}}, {ColumnRole::url, {}},
        {ColumnRole::totp, {}},     {ColumnRole::notes, {}},    {ColumnRole::folder, {}},
        {ColumnRole::password, {}}, {ColumnRole::ignore, {}},   {ColumnRole::password, {}},
        {ColumnRole::totp, {}},     {ColumnRole::folder, {}},
    };
    EXPECT_EQ(suggestedCsvMapping(columns), expected);
}

}  // namespace
}  // namespace nimbral::import
