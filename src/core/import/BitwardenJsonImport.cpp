// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "core/import/BitwardenJsonImport.h"

#include "core/import/ImportException.h"
#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"

#include <QHash>
#include <QStringList>

namespace nimbral::import {

namespace {

// Turns a Bitwarden JSON export into the import's common items. The entry point checks and parses
// the document, builds id-to-name tables for folders and collections, then walks the items once.
// For each item the shared parts are read first, the numeric type then selects the reader of the
// nested object, and custom fields are appended last. Values pass through textOf, which accepts
// several JSON types, and extra lines through addField, which drops blank ones, so an oddly typed
// or missing member costs that value and not the whole import.
enum ItemType { login = 1, secureNote = 2, card = 3, identity = 4, sshKey = 5 };
enum FieldType { text = 0, hidden = 1, boolean = 2, linked = 3 };

// A member's text whatever the export wrote there: text as it is, numbers and flags as written,
// null or absent as nothing.
QString textOf(const Json& object, const char* key) {
    if (!object.is_object()) {
        return {};
    }
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        return {};
    }
    if (member->is_string()) {
        return json::toQString(*member);
    }
    if (member->is_boolean()) {
        return member->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (member->is_number()) {
        // dump() gives the number's JSON text, so an expiry year stored as 2030 reads the same as
        // the string "2030".
        return QString::fromStdString(member->dump());
    }
    // Arrays and objects have no one-line text and count as absent.
    return {};
}

// The result points into the given object, so it is valid only while the document lives unchanged;
// readBitwardenJson keeps the document until it returns. A missing member and one of another type
// both give nullptr.
const Json* objectMember(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_object() ? &*member : nullptr;
}

// Follows the same rules as objectMember. Callers treat nullptr as an empty list, except for
// "items", where it ends the import.
const Json* arrayMember(const Json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_array() ? &*member : nullptr;
}

void addField(ImportedItem& item, const QString& name, const QString& value) {
    // The trimmed text is only tested; the value is stored as it came, so spaces at the ends of a
    // secret are kept.
    if (!value.trimmed().isEmpty()) {
        item.fields.append(ImportedField{.name = name, .value = value});
    }
}

// What a linked field stands for, by Bitwarden's numbers of the parts it can link to.
QString linkedPart(qint64 id) {
    static const QHash<qint64, QString> parts = {
        {100, QStringLiteral("логин")},
        {101, QStringLiteral("пароль")},
        {300, QStringLiteral("владелец")},
        {301, QStringLiteral("месяц срока")},
        {302, QStringLiteral("год срока")},
        {303, QStringLiteral("cvv")},
        {304, QStringLiteral("платёжная система")},
        {305, QStringLiteral("номер карты")},
        {400, QStringLiteral("обращение")},
        {401, QStringLiteral("отчество")},
        {402, QStringLiteral("адрес")},
        {405, QStringLiteral("город")},
        {409, QStringLiteral("компания")},
        {410, QStringLiteral("e-mail")},
        {411, QStringLiteral("телефон")},
        {413, QStringLiteral("логин")},
        {416, QStringLiteral("имя")},
        {417, QStringLiteral("фамилия")},
        {418, QStringLiteral("полное имя")},
    };
    // An id outside the table still gets a label, so the linked field is not lost.
    return parts.value(id, QStringLiteral("другое поле"));
}

void readFields(ImportedItem& item, const Json& raw) {
    const Json* fields = arrayMember(raw, "fields");
    if (fields == nullptr) {
        return;
    }
    for (const Json& field : *fields) {
        if (!field.is_object()) {
            continue;
        }
        const QString name = textOf(field, "name");
        const auto type = field.find("type");
        // A field whose type is missing or not an integer is read as text. Hidden and boolean
        // fields need no case of their own: textOf turns a flag into "true" or "false", and the
        // rest is stored like text.
        const qint64 kind =
            type != field.end() && type->is_number_integer() ? type->get<qint64>() : qint64{text};
        if (kind == linked) {
            const auto link = field.find("linkedId");
            // 0 is not in linkedPart's table, so a link without a usable id gets the fallback
            // label. A field named "PIN" with id 101 becomes "PIN" with the value "→ пароль".
            const qint64 id =
                link != field.end() && link->is_number_integer() ? link->get<qint64>() : 0;
            // The value is the linked part's, which is a line of its own already.
            addField(item, name, QStringLiteral("→ ") + linkedPart(id));
            continue;
        }
        addField(item, name, textOf(field, "value"));
    }
}

void readLogin(ImportedItem& item, const Json& login) {
    item.username = textOf(login, "username");
    item.password = textOf(login, "password");
    item.totp = textOf(login, "totp");
    if (const Json* uris = arrayMember(login, "uris")) {
        for (const Json& entry : *uris) {
            // An entry may be a plain string or an object with a "uri" member; anything else gives
            // empty text and is passed over below.
            const QString uri = entry.is_string() ? json::toQString(entry) : textOf(entry, "uri");
            if (uri.trimmed().isEmpty()) {
                continue;
            }
            // The first URI that is not blank becomes the item's url and later ones become fields:
            // for A, blank, B the url is A and one field holds B.
            if (item.url.isEmpty()) {
                item.url = uri;
            } else {
                addField(item, QStringLiteral("сайт"), uri);
            }
        }
    }
}

void readCard(ImportedItem& item, const Json& card) {
    addField(item, QStringLiteral("владелец"), textOf(card, "cardholderName"));
    addField(item, QStringLiteral("платёжная система"), textOf(card, "brand"));
    addField(item, QStringLiteral("номер карты"), textOf(card, "number"));
    const QString month = textOf(card, "expMonth").trimmed();
    const QString year = textOf(card, "expYear").trimmed();
    // Month and year share one line. Month 4 and year 2030 give "04/2030"; when one is missing,
    // the other stands alone, without padding or a slash.
    if (!month.isEmpty() || !year.isEmpty()) {
        addField(item, QStringLiteral("срок"),
                 month.isEmpty() ? year
                 : year.isEmpty()
                     ? month
                     : QStringLiteral("%1/%2").arg(month.rightJustified(2, u'0'), year));
    }
    addField(item, QStringLiteral("cvv"), textOf(card, "code"));
}

QString joined(const Json& object, std::initializer_list<const char*> keys, QChar separator) {
    QStringList parts;
    for (const char* key : keys) {
        // Blank parts are left out before joining, so a missing middle name does not leave two
        // spaces in a row.
        const QString part = textOf(object, key).trimmed();
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    // A comma is widened to a comma and a space; other separators are used as they are.
    return parts.join(separator == u',' ? QStringLiteral(", ") : QString(separator));
}

void readIdentity(ImportedItem& item, const Json& identity) {
    item.username = textOf(identity, "username");
    addField(item, QStringLiteral("обращение"), textOf(identity, "title"));
    addField(item, QStringLiteral("имя"),
             joined(identity, {"firstName", "middleName", "lastName"}, u' '));
    addField(item, QStringLiteral("компания"), textOf(identity, "company"));
    addField(item, QStringLiteral("e-mail"), textOf(identity, "email"));
    addField(item, QStringLiteral("телефон"), textOf(identity, "phone"));
    addField(item, QStringLiteral("адрес"),
             joined(identity,
                    {"address1", "address2", "address3", "city", "state", "postalCode", "country"},
                    u','));
    addField(item, QStringLiteral("номер соцстрахования"), textOf(identity, "ssn"));
    addField(item, QStringLiteral("паспорт"), textOf(identity, "passportNumber"));
    addField(item, QStringLiteral("водительское удостоверение"), textOf(identity, "licenseNumber"));
}

void readSshKey(ImportedItem& item, const Json& key) {
    // A private key is many lines that only work together: it becomes a file of the entry
    // rather than lines of the bubble.
    const QString privateKey = textOf(key, "privateKey");
    if (!privateKey.trimmed().isEmpty()) {
        QByteArray bytes = privateKey.toUtf8();
        // Some SSH tools refuse a key file without a final line break, so one is added when the
        // text lacks it.
        if (!bytes.endsWith('\n')) {
            bytes.append('\n');
        }
        item.attachments.append(
            ImportedAttachment{.name = QStringLiteral("ssh-private-key"), .data = bytes});
    }
    addField(item, QStringLiteral("открытый ключ"), textOf(key, "publicKey"));
    addField(item, QStringLiteral("отпечаток"), textOf(key, "keyFingerprint"));
}

QHash<QString, QString> namesById(const Json& document, const char* key) {
    QHash<QString, QString> names;
    if (const Json* list = arrayMember(document, key)) {
        for (const Json& entry : *list) {
            const QString id = textOf(entry, "id");
            // Entries without an id must stay out: an item without a folder looks up the empty id,
            // and would otherwise land in such an entry's folder. When an id occurs twice, the
            // later name wins.
            if (!id.isEmpty()) {
                names.insert(id, textOf(entry, "name"));
            }
        }
    }
    return names;
}

}  // namespace

ImportResult readBitwardenJson(QByteArrayView utf8) {
    // The byte order mark goes before the blank check, because trimmed() does not count it as
    // whitespace and a file holding only the mark would not be seen as empty. Only the view moves;
    // no bytes are copied.
    if (utf8.startsWith("\xEF\xBB\xBF")) {
        utf8 = utf8.sliced(3);
    }
    if (utf8.trimmed().isEmpty()) {
        throw ImportException("EMPTY_FILE");
    }
    Json document;
    try {
        document = json::parse(utf8);
    } catch (const FormatException& e) {
        throw ImportException("NOT_BITWARDEN_JSON", e.what());
    }
    if (!document.is_object()) {
        throw ImportException("NOT_BITWARDEN_JSON", "not an object");
    }
    // Tested before "items", so that an encrypted export without that list is reported as
    // encrypted and not as a foreign file. Only a literal true counts.
    const auto encrypted = document.find("encrypted");
    if (encrypted != document.end() && encrypted->is_boolean() && encrypted->get<bool>()) {
        throw ImportException("ENCRYPTED_EXPORT");
    }
    const Json* items = arrayMember(document, "items");
    if (items == nullptr) {
        throw ImportException("NOT_BITWARDEN_JSON", "no \"items\"");
    }
    const QHash<QString, QString> folders = namesById(document, "folders");
    const QHash<QString, QString> collections = namesById(document, "collections");

    ImportResult result;
    result.items.reserve(qsizetype(items->size()));
    for (const Json& raw : *items) {
        // Unlike an odd member inside an item, this ends the whole import, and the items read so
        // far are not returned.
        if (!raw.is_object()) {
            throw ImportException("NOT_BITWARDEN_JSON", "an item that is not an object");
        }
        ImportedItem item;
        item.title = textOf(raw, "name");
        item.notes = textOf(raw, "notes");
        item.folder = folders.value(textOf(raw, "folderId"));
        // The folder comes first; the collection is used only when the folder id is absent,
        // unknown or nameless. Of several collections just the first is looked up, since an item
        // has one folder.
        if (item.folder.isEmpty()) {
            if (const Json* ids = arrayMember(raw, "collectionIds");
                ids && !ids->empty() && ids->front().is_string()) {
                item.folder = collections.value(json::toQString(ids->front()));
            }
        }
        // This comes after the title is read, because the skipped record carries it, and before
        // the type is looked at, so a deleted item of an unknown type is reported as deleted.
        if (!textOf(raw, "deletedDate").isEmpty()) {
            result.skipped.append(SkippedItem{.title = item.title,
                                              .reason = QStringLiteral("запись в корзине"),
                                              .code = QStringLiteral("DELETED")});
            continue;
        }
        const auto type = raw.find("type");
        // 0 is no ItemType value, so an item without an integer type reaches the default case and
        // is reported there.
        const qint64 kind =
            type != raw.end() && type->is_number_integer() ? type->get<qint64>() : 0;
        switch (kind) {
            case login:
                // When the nested object is missing, the item is still imported with its title,
                // notes, folder and custom fields. The other types with a nested object work the
                // same way.
                if (const Json* part = objectMember(raw, "login")) {
                    readLogin(item, *part);
                }
                break;
            case secureNote:
                item.notesOnly = true;
                break;
            case card:
                if (const Json* part = objectMember(raw, "card")) {
                    readCard(item, *part);
                }
                break;
            case identity:
                if (const Json* part = objectMember(raw, "identity")) {
                    readIdentity(item, *part);
                }
                break;
            case sshKey:
                if (const Json* part = objectMember(raw, "sshKey")) {
                    readSshKey(item, *part);
                }
                break;
            default:
                result.skipped.append(
                    SkippedItem{.title = item.title,
                                .reason = QStringLiteral("неизвестный тип записи (%1)").arg(kind),
                                .code = QStringLiteral("UNSUPPORTED_TYPE")});
                // Inside the switch, continue acts on the loop over the items, so a skipped item
                // reaches neither readFields nor the result.
                continue;
        }
        // Runs after the type's own reader, so custom fields follow the built-in ones in
        // item.fields.
        readFields(item, raw);
        result.items.append(std::move(item));
    }
    return result;
}

}  // namespace nimbral::import
