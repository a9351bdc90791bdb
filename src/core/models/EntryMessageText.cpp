// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/models/EntryMessageText.h"

#include <QHash>
#include <QRegularExpression>

namespace nimbral {

namespace {

// White_Space is exactly what QChar::isSpace accepts (the separators and the control spaces);
// U+FEFF comes on top.
bool isTrimmed(QChar c) {
    return c.isSpace() || c.unicode() == 0xFEFF;
}

// Other separators, such as U+2028, do not end a line; they are merely trimmed at its ends.
bool isLineBreak(QChar c) {
    return c == u'\n' || c == u'\r';
}

VaultCustomField freeField(const QString& id, const QString& value) {
    return VaultCustomField{
        .id = id, .label = QStringLiteral("Значение"), .value = value, .secret = false};
}

}  // namespace

// Narrows the half-open range [begin, end): "  a " ends with 2 and 3, which gives "a". In a text
// of nothing but spaces begin reaches end, and the result is empty.
QString _trimMessageText(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmed(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isTrimmed(text.at(end - 1))) {
        --end;
    }
    if (begin == 0 && end == text.size()) {
        return text;
    }
    return text.mid(begin, end - begin);
}

// Each pass takes one line and then the whole run of breaks after it. In "a\r\n\r\n b" the first
// line ends at 1, the run is skipped up to 5, and the second pass trims " b" to "b".
QStringList _nonEmptyTextLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start <= size) {
        qsizetype end = start;
        while (end < size && !isLineBreak(text.at(end))) {
            ++end;
        }
        const QString line = _trimMessageText(text.mid(start, end - start));
        if (!line.isEmpty()) {
            lines.append(line);
        }
        while (end < size && isLineBreak(text.at(end))) {
            ++end;
        }
        // Needed for the loop to end: start may equal size, so without this an empty text or the
        // end of any other would be visited forever.
        if (end >= size) {
            break;
        }
        start = end;
    }
    return lines;
}

QString _stripOptionalTitlePrefix(const QString& line) {
    // "." of the usual form would match CR in this engine; the class below keeps every line break
    // out, and \z (not $) refuses a trailing line break.
    static const QRegularExpression prefix(
        QStringLiteral(R"(^(?:название|name|title)\s*[:=\-]\s*([^\n\r\x{2028}\x{2029}]+)\z)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // "Title: Mail" gives "Mail", but "title:" comes back whole because the group needs at least
    // one character. The Unicode option lets \s also match spaces outside ASCII, such as a
    // no-break space.
    const QRegularExpressionMatch match = prefix.match(line);
    return _trimMessageText(match.hasMatch() ? match.captured(1) : line);
}

// An existing entry passes on its id, and its space and attachments where the options give none.
// Its other contents are not carried over: the fields are made anew from the lines, and the login
// and notes members are left empty.
std::optional<VaultEntry> _entryFromMessageText(const QString& text, Timestamp time,
                                                const MessageTextOptions& options) {
    const QStringList lines = _nonEmptyTextLines(text);
    QList<VaultAttachment> attachments = options.attachments;
    if (attachments.isEmpty() && options.existing) {
        attachments = options.existing->attachments;
    }
    if (lines.isEmpty() && attachments.isEmpty()) {
        return std::nullopt;
    }
    const QString name =
        lines.isEmpty() ? attachments.first().name : _stripOptionalTitlePrefix(lines.first());
    const QString id = options.existing ? options.existing->id
                                        : QStringLiteral("message-") +
                                              QString::number(time.microsecondsSinceEpoch());
    QString space;
    if (options.space) {
        space = *options.space;
    } else if (options.existing) {
        space = options.existing->space;
    }
    QList<VaultCustomField> fields;
    fields.reserve(lines.size());
    // The first line becomes a field as well, with any title prefix still on it. Numbers start at
    // 1, so the entry message-5000000 gets message-5000000-field-1 first.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        fields.append(freeField(id + QStringLiteral("-field-") + QString::number(i + 1), lines[i]));
    }
    return VaultEntry{
        .id = id,
        .space = space,
        .title = name.isEmpty() ? QStringLiteral("Сообщение") : name,
        .website = QString(),
        .username = QString(),
        .password = QString(),
        .notes = QString(),
        .customFields = fields,
        .attachments = attachments,
        .updatedAt = time,
    };
}

QList<VaultCustomField> _entryFreeFields(const VaultEntry& entry) {
    QList<VaultCustomField> fields;
    const auto addLegacy = [&](const QString& key, const QString& value) {
        const QString trimmed = _trimMessageText(value);
        if (!trimmed.isEmpty()) {
            fields.append(freeField(entry.id + QStringLiteral("-legacy-") + key, trimmed));
        }
    };
    addLegacy(QStringLiteral("website"), entry.website);
    addLegacy(QStringLiteral("username"), entry.username);
    addLegacy(QStringLiteral("password"), entry.password);
    if (!entry.notes.isEmpty()) {
        // Split at runs of line breaks, pieces untrimmed and empty ones kept (addLegacy drops
        // them).
        static const QRegularExpression breaks(QStringLiteral("[\r\n]+"));
        const QStringList pieces = entry.notes.split(breaks);
        for (const QString& piece : pieces) {
            // The fixed seed keeps the id independent of the process's random hash seed, so the
            // same piece gets the same id on each call. It follows the untrimmed text, not the
            // position.
            addLegacy(QStringLiteral("note-") + QString::number(qHash(piece, 0)), piece);
        }
    }
    for (const VaultCustomField& field : entry.customFields) {
        // Trimming serves only the test; the field is kept with its value unchanged.
        if (!_trimMessageText(field.value).isEmpty()) {
            fields.append(field);
        }
    }
    return fields;
}

QString _entryMessageText(const VaultEntry& entry) {
    QStringList values;
    const QList<VaultCustomField> fields = _entryFreeFields(entry);
    for (const VaultCustomField& field : fields) {
        const QString value = _trimMessageText(field.value);
        if (!value.isEmpty()) {
            values.append(value);
        }
    }
    const QString title = _trimMessageText(entry.title);
    // The title is left out when the first value already says it, whatever the case: title "Mail"
    // with the values "mail" and "x" gives "mail" and "x".
    if (!title.isEmpty() && (values.isEmpty() || values.first().toLower() != title.toLower())) {
        values.prepend(title);
    }
    return values.isEmpty() ? title : values.join(u'\n');
}

// Joins and splits again because one field's value may itself hold several lines: a value "a\nb"
// counts as two here.
QStringList _entryMessageLines(const VaultEntry& entry) {
    return _nonEmptyTextLines(_entryMessageText(entry));
}

}  // namespace nimbral
