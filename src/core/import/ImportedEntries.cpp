// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/ImportedEntries.h"

#include "core/models/EntryMessageText.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

namespace nimbral::import {

namespace {

const QString mainSpace = QStringLiteral("main");
const QString notesSpace = QStringLiteral("notes");

bool blank(const QString& value) {
    return _trimMessageText(value).isEmpty();
}

// A title is one line: line breaks inside it would make the rest of it lines of their own.
QString oneLine(const QString& text) {
    QStringList pieces = _nonEmptyTextLines(text);
    return pieces.join(u' ');
}

QString titleOf(const ImportedItem& item) {
    const QString title = oneLine(item.title);
    if (!title.isEmpty()) {
        return title;
    }
    const QString url = _trimMessageText(item.url);
    if (!url.isEmpty()) {
        // A bare "example.com" reads as a path to QUrl: give it a scheme to find the host.
        QUrl parsed(url.contains(QLatin1String("://")) ? url : QStringLiteral("https://") + url);
        const QString host = parsed.host();
        if (!host.isEmpty()) {
            return host;
        }
    }
    return oneLine(item.username);
}

// Exact copies are found by what makes an entry: its space, its lines and its files' names and
// sizes; the files' bytes are compared only for an entry that matches so far (hashing every file
// of a vault of large files would cost more than the whole import).
QString identityOf(const VaultEntry& entry) {
    QString identity = entry.space;
    identity += u'\x1f';
    identity += _entryMessageLines(entry).join(u'\n');
    for (const VaultAttachment& attachment : entry.attachments) {
        identity += u'\x1f';
        identity += attachment.name;
        identity += u'\x1e';
        identity += QString::number(attachment.size);
    }
    return identity;
}

bool sameFiles(const VaultEntry& a, const VaultEntry& b) {
    if (a.attachments.size() != b.attachments.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.attachments.size(); ++i) {
        if (a.attachments.at(i).base64Data != b.attachments.at(i).base64Data) {
            return false;
        }
    }
    return true;
}

// Entries by identity; several share one when only their files' bytes differ.
using EntriesByIdentity = QMultiHash<QString, VaultEntry>;

bool holdsCopy(const EntriesByIdentity& entries, const QString& identity, const VaultEntry& entry) {
    for (auto it = entries.constFind(identity); it != entries.cend() && it.key() == identity;
         ++it) {
        if (sameFiles(*it, entry)) {
            return true;
        }
    }
    return false;
}

}  // namespace

QString importedItemText(const ImportedItem& item) {
    QStringList lines;
    const auto add = [&lines](const QString& label, const QString& value) {
        if (!blank(value)) {
            lines.append(label.isEmpty() ? value : label + QStringLiteral(": ") + value);
        }
    };
    const QString title = titleOf(item);
    if (!title.isEmpty()) {
        lines.append(title);
    }
    add(QStringLiteral("логин"), item.username);
    add(QStringLiteral("пароль"), item.password);
    add(QStringLiteral("сайт"), item.url);
    add(QStringLiteral("totp"), item.totp);
    for (const ImportedField& field : item.fields) {
        add(_trimMessageText(field.name), field.value);
    }
    add(QString(), item.notes);
    return lines.join(u'\n');
}

ImportedEntries toVaultEntries(const ImportResult& result, const EntryConversionOptions& options) {
    ImportedEntries imported;
    ImportSummary& summary = imported.summary;
    summary.skipped = result.skipped;
    imported.entries.reserve(result.items.size());

    EntriesByIdentity inVault;
    inVault.reserve(options.existing.size());
    for (const VaultEntry& entry : options.existing) {
        inVault.insert(identityOf(entry), entry);
    }
    // An item whose copy came before it in the file is a duplicate, even when both are in the
    // vault already.
    EntriesByIdentity inFile;
    inFile.reserve(result.items.size());

    const qint64 micros = options.time.microsecondsSinceEpoch();
    for (qsizetype n = 0; n < result.items.size(); ++n) {
        const ImportedItem& item = result.items.at(n);
        const QString id = QStringLiteral("import-%1-%2").arg(micros).arg(n + 1);
        QList<VaultAttachment> attachments;
        for (const ImportedAttachment& file : item.attachments) {
            const qint64 size = file.data.size();
            if (size > options.maxAttachmentBytes) {
                summary.oversizedAttachments.append(OversizedAttachment{
                    .itemTitle = titleOf(item), .name = file.name, .size = size});
                continue;
            }
            const QString name = file.name.trimmed();
            attachments.append(VaultAttachment{
                .id = QStringLiteral("attachment-%1-%2-%3")
                          .arg(micros)
                          .arg(n + 1)
                          .arg(attachments.size() + 1),
                .name = name.isEmpty() ? QStringLiteral("file") : name,
                .size = size,
                .base64Data = options.encodeAttachment ? options.encodeAttachment(file.data)
                                                       : file.data.toBase64(),
                .createdAt = options.time,
            });
        }
        const QString space = item.notesOnly ? notesSpace : mainSpace;
        VaultEntry slot;
        slot.id = id;
        slot.space = space;
        // Exactly what the composer makes of the text and the files.
        std::optional<VaultEntry> entry = _entryFromMessageText(
            importedItemText(item), options.time,
            MessageTextOptions{.attachments = attachments, .existing = slot, .space = space});
        if (!entry) {
            summary.skipped.append(SkippedItem{
                .title = QStringLiteral("запись %1").arg(n + 1),
                .reason = QStringLiteral("в записи нет ни текста, ни файлов"),
                .code = QStringLiteral("EMPTY"),
            });
            continue;
        }
        const QString identity = identityOf(*entry);
        const bool copyInFile = holdsCopy(inFile, identity, *entry);
        if (copyInFile || holdsCopy(inVault, identity, *entry)) {
            summary.skipped.append(SkippedItem{
                .title = entry->title,
                .reason = copyInFile ? QStringLiteral("точная копия записи выше в том же файле")
                                     : QStringLiteral("такая же запись уже есть в vault"),
                .code =
                    copyInFile ? QStringLiteral("DUPLICATE") : QStringLiteral("ALREADY_IN_VAULT"),
            });
            if (!copyInFile) {
                inFile.insert(identity, *entry);
            }
            continue;
        }
        inFile.insert(identity, *entry);
        ++summary.entries;
        if (item.notesOnly) {
            ++summary.notes;
        }
        summary.attachments += entry->attachments.size();
        imported.entries.append(std::move(*entry));
    }
    return imported;
}

}  // namespace nimbral::import
