// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/workspace/EntryMessageText.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace nimbral {
namespace {

// 2025-03-05 09:05:00 in Berlin (tests run with TZ=Europe/Berlin).
Timestamp berlin(const char* text) {
    return Timestamp::parse(std::string_view(text));
}

QStringList values(const QList<VaultCustomField>& fields) {
    QStringList result;
    for (const VaultCustomField& field : fields) {
        result.append(field.value);
    }
    return result;
}

VaultAttachment attachment(const QString& id, const QString& name) {
    return VaultAttachment{.id = id, .name = name, .size = 10, .base64Data = "AAAA"};
}

// --- Lines and title prefixes ------------------------------------------------------------------

TEST(EntryMessageTextTest, LinesSplitAtEveryRunOfBreaksAndAreTrimmed) {
    struct Case {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {" \n\r\n \t", {}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\n\n\r\rb", {"a", "b"}},
        {"  a  \n\u00A0b\u3000\n\uFEFFc\uFEFF", {"a", "b", "c"}},
        {"логин: ivan", {"логин: ivan"}},
        {"Почта\nПочта", {"Почта", "Почта"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_nonEmptyTextLines(c.text), c.lines) << c.text.toStdString();
    }
}

TEST(EntryMessageTextTest, TitlePrefixes) {
    struct Case {
        QString line;
        QString title;
    };
    const Case cases[] = {
        {"Название: Почта", "Почта"},
        {"TITLE = Почта", "Почта"},
        {"name-Почта", "Почта"},
        {"name-server", "server"},
        {"НАЗВАНИЕ:Почта", "Почта"},
        {"title\t:\t  Банк  ", "Банк"},
        {"name:", "name:"},
        // Blanks behind the separator are "one more character": the title is empty.
        {"name:   ", ""},
        {"names: x", "names: x"},
        {"namespace: x", "namespace: x"},
        {" name: x", "name: x"},
        {"Почта", "Почта"},
        {"login: ivan", "login: ivan"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_stripOptionalTitlePrefix(c.line), c.title) << c.line.toStdString();
    }
}

// --- Text to entry and back --------------------------------------------------------------------

TEST(EntryMessageTextTest, TwoLinesGiveATitleAndTwoFreeFields) {
    const Timestamp t = berlin("2025-03-05T09:05:00.123456");
    const std::optional<VaultEntry> entry =
        _entryFromMessageText("Почта\nлогин ivan", t, {.space = QStringLiteral("main")});
    ASSERT_TRUE(entry);
    const QString id = "message-" + QString::number(t.microsecondsSinceEpoch());
    EXPECT_EQ(entry->id, id);
    EXPECT_EQ(entry->space, "main");
    EXPECT_EQ(entry->title, "Почта");
    EXPECT_EQ(entry->updatedAt, t);
    EXPECT_TRUE(entry->website.isEmpty() && entry->username.isEmpty() &&
                entry->password.isEmpty() && entry->notes.isEmpty());
    const QList<VaultCustomField> expected = {
        {.id = id + "-field-1", .label = "Значение", .value = "Почта", .secret = false},
        {.id = id + "-field-2", .label = "Значение", .value = "логин ivan", .secret = false},
    };
    EXPECT_EQ(entry->customFields, expected);
    EXPECT_EQ(_entryMessageText(*entry), "Почта\nлогин ivan");
}

TEST(EntryMessageTextTest, ATitlePrefixStaysInTheFirstFieldAndTheTextBecomesStable) {
    const Timestamp t = berlin("2025-03-05T09:05:00");
    const std::optional<VaultEntry> entry = _entryFromMessageText(
        "Название: Почта\n\n   \nлогин ivan", t, {.space = QStringLiteral("notes")});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "Почта");
    EXPECT_EQ(values(entry->customFields), QStringList({"Название: Почта", "логин ivan"}));
    const QString text = _entryMessageText(*entry);
    EXPECT_EQ(text, "Почта\nНазвание: Почта\nлогин ivan");

    // Saved unchanged in the editor: three fields, and from then on the same text.
    const std::optional<VaultEntry> edited =
        _entryFromMessageText(text, berlin("2025-03-06T10:00:00"), {.existing = entry});
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->id, entry->id);
    EXPECT_EQ(edited->space, "notes");
    EXPECT_EQ(edited->title, "Почта");
    EXPECT_EQ(values(edited->customFields),
              QStringList({"Почта", "Название: Почта", "логин ivan"}));
    EXPECT_EQ(_entryMessageText(*edited), text);
}

TEST(EntryMessageTextTest, WithoutTextAnAttachmentNamesTheEntryAndWithoutBothThereIsNone) {
    const Timestamp t = berlin("2025-03-05T09:05:00");
    const QList<VaultAttachment> files = {attachment("a1", "report.pdf"),
                                          attachment("a2", "b.txt")};
    const std::optional<VaultEntry> entry =
        _entryFromMessageText("  \n ", t, {.attachments = files, .space = QStringLiteral("main")});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "report.pdf");
    EXPECT_TRUE(entry->customFields.isEmpty());
    EXPECT_EQ(entry->attachments, files);
    EXPECT_EQ(_entryMessageText(*entry), "report.pdf");

    EXPECT_FALSE(_entryFromMessageText(" \r\n\t ", t, {.space = QStringLiteral("main")}));
    EXPECT_FALSE(_entryFromMessageText("", t, {.space = QStringLiteral("main")}));
    // An attachment with an empty name gives the fallback title.
    const std::optional<VaultEntry> unnamed = _entryFromMessageText(
        "", t, {.attachments = {attachment("a3", "")}, .space = QStringLiteral("main")});
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->title, "Сообщение");
}

TEST(EntryMessageTextTest, EditingKeepsIdSpaceAndAttachmentsAndReplacesTheRest) {
    const VaultEntry legacy{
        .id = "legacy-1",
        .space = "notes",
        .title = "Роутер",
        .website = "панель",
        .username = "admin",
        .password = "",
        .notes = "первая\n\n  вторая  ",
        .customFields = {{.id = "c1", .label = "x", .value = "  ", .secret = true},
                         {.id = "c2", .label = "Код", .value = "AB-12", .secret = true}},
        .attachments = {attachment("a1", "scan.png")},
        .updatedAt = berlin("2024-01-01T00:00:00"),
    };
    EXPECT_EQ(values(_entryFreeFields(legacy)),
              QStringList({"панель", "admin", "первая", "вторая", "AB-12"}));
    // The stored custom field comes back as stored.
    EXPECT_EQ(_entryFreeFields(legacy).last(), legacy.customFields[1]);
    const QString text = _entryMessageText(legacy);
    EXPECT_EQ(text, "Роутер\nпанель\nadmin\nпервая\nвторая\nAB-12");

    const std::optional<VaultEntry> edited =
        _entryFromMessageText(text, berlin("2025-01-01T00:00:00"), {.existing = legacy});
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->id, "legacy-1");
    EXPECT_EQ(edited->space, "notes");
    EXPECT_EQ(edited->attachments, legacy.attachments);
    EXPECT_EQ(edited->title, "Роутер");
    EXPECT_TRUE(edited->website.isEmpty() && edited->username.isEmpty() && edited->notes.isEmpty());
    ASSERT_EQ(edited->customFields.size(), 6);
    for (qsizetype i = 0; i < 6; ++i) {
        EXPECT_EQ(edited->customFields[i].id, "legacy-1-field-" + QString::number(i + 1));
        EXPECT_EQ(edited->customFields[i].label, "Значение");
        EXPECT_FALSE(edited->customFields[i].secret);
    }

    // All text removed from an entry with attachments: it keeps them and takes their name.
    const std::optional<VaultEntry> emptied =
        _entryFromMessageText("", berlin("2025-01-01T00:00:00"), {.existing = legacy});
    ASSERT_TRUE(emptied);
    EXPECT_EQ(emptied->title, "scan.png");
    EXPECT_TRUE(emptied->customFields.isEmpty());
}

TEST(EntryMessageTextTest, MessageTextOfTitlesAndMultiLineValues) {
    struct Case {
        const char* name;
        VaultEntry entry;
        QString text;
        QStringList lines;
    };
    const auto field = [](const QString& value) {
        return VaultCustomField{.id = "f", .label = "Значение", .value = value, .secret = false};
    };
    const Case cases[] = {
        {"a single line", {.title = "Почта", .customFields = {field("Почта")}}, "Почта", {"Почта"}},
        {"the title hidden by the first value in another case",
         {.title = "Почта", .customFields = {field("почта"), field("x")}},
         "почта\nx",
         {"почта", "x"}},
        {"a title that differs",
         {.title = "Банк", .customFields = {field("логин")}},
         "Банк\nлогин",
         {"Банк", "логин"}},
        {"a blank title is never inserted",
         {.title = "  ", .customFields = {field("a")}},
         "a",
         {"a"}},
        {"nothing at all", {.title = " "}, "", {}},
        {"only a title", {.title = " Заметка "}, "Заметка", {"Заметка"}},
        {"a value with line breaks",
         {.title = "Ключи", .customFields = {field("один\nдва\r\n\nтри")}},
         "Ключи\nодин\nдва\r\n\nтри",
         {"Ключи", "один", "два", "три"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_entryMessageText(c.entry), c.text) << c.name;
        EXPECT_EQ(_entryMessageLines(c.entry), c.lines) << c.name;
    }
}

TEST(EntryMessageTextTest, AValueWithLineBreaksBecomesSeveralFieldsAfterAnEdit) {
    const VaultEntry entry{.id = "e",
                           .space = "main",
                           .title = "Ключи",
                           .customFields = {{.id = "f", .value = "один\nдва", .secret = true}}};
    const std::optional<VaultEntry> edited = _entryFromMessageText(
        _entryMessageText(entry), berlin("2025-01-01T00:00:00"), {.existing = entry});
    ASSERT_TRUE(edited);
    EXPECT_EQ(values(edited->customFields), QStringList({"Ключи", "один", "два"}));
}

// --- Dates, times and sizes --------------------------------------------------------------------

TEST(EntryMessageTextTest, DatesAndTimesReadTheZoneTheInstantCarries) {
    struct Case {
        const char* instant;
        QString date;
        QString time;
    };
    const Case cases[] = {
        {"2025-03-05T09:05:00", "5 марта 2025", "09:05"},
        {"2025-01-31T23:59:59.999", "31 января 2025", "23:59"},
        {"2024-12-01T00:00:00", "1 декабря 2024", "00:00"},
        {"2025-06-15T12:30:00", "15 июня 2025", "12:30"},
        // A UTC instant is read as UTC, not converted to Berlin time.
        {"2025-03-05T23:30:00Z", "5 марта 2025", "23:30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_formatMessageDate(berlin(c.instant)), c.date) << c.instant;
        EXPECT_EQ(_formatMessageTime(berlin(c.instant)), c.time) << c.instant;
    }
    const char* months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                            "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
    for (int month = 1; month <= 12; ++month) {
        const std::string instant =
            QStringLiteral("2023-%1-10T12:00:00").arg(month, 2, 10, QLatin1Char('0')).toStdString();
        EXPECT_EQ(_formatMessageDate(Timestamp::parse(std::string_view(instant))),
                  QString("10 ") + QString::fromUtf8(months[month - 1]) + " 2023");
    }
}

TEST(EntryMessageTextTest, SameCalendarDay) {
    EXPECT_FALSE(_sameCalendarDay(berlin("2025-03-05T23:59:00"), berlin("2025-03-06T00:00:00")));
    EXPECT_TRUE(_sameCalendarDay(berlin("2025-03-05T00:00:00"), berlin("2025-03-05T23:59:59")));
    EXPECT_FALSE(_sameCalendarDay(berlin("2025-03-05T12:00:00"), berlin("2024-03-05T12:00:00")));
    EXPECT_FALSE(_sameCalendarDay(berlin("2025-03-05T12:00:00"), berlin("2025-04-05T12:00:00")));
    // Across the switch to summer time (30 March 2025 in Berlin) the day is still the day.
    EXPECT_TRUE(_sameCalendarDay(berlin("2025-03-30T01:30:00"), berlin("2025-03-30T23:30:00")));
}

TEST(EntryMessageTextTest, FileSizes) {
    struct Case {
        qint64 bytes;
        QString text;
    };
    const qint64 kb = 1024;
    const qint64 mb = kb * kb;
    const qint64 gb = mb * kb;
    const Case cases[] = {
        {0, "0 Б"},
        {812, "812 Б"},
        {1023, "1023 Б"},
        {1024, "1.0 КБ"},
        {1280, "1.3 КБ"},  // exactly 1.25: a tie rounds up
        {1536, "1.5 КБ"},
        {1126, "1.1 КБ"},  // 1.0996…
        {100 * kb - 1, "100.0 КБ"},
        {100 * kb, "100 КБ"},
        {100 * kb + 512, "101 КБ"},  // 100.5: a tie rounds up
        {mb - 1, "1024 КБ"},
        {mb, "1.0 МБ"},
        {100 * mb, "100 МБ"},
        {104857600, "100 МБ"},
        {gb - 1, "1024 МБ"},
        {gb, "1.0 ГБ"},
        {5 * gb / 2, "2.5 ГБ"},
        {2048 * gb, "2048 ГБ"},
        // The top of the range: no intermediate product may overflow.
        {(qint64{1} << 62) + gb / 2, "4294967297 ГБ"},  // a tie rounds up
        {(qint64{1} << 62) + gb / 2 - 1, "4294967296 ГБ"},
        {std::numeric_limits<qint64>::max(), "8589934592 ГБ"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_formatFileSize(c.bytes), c.text) << c.bytes;
    }
}

}  // namespace
}  // namespace nimbral
