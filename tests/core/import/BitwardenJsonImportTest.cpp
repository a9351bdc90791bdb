// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ImportTestPrinting.h"
#include "core/import/BitwardenJsonImport.h"
#include "core/import/ImportException.h"

#include <gtest/gtest.h>

namespace nimbral::import {
namespace {

QString importCode(QByteArrayView json) {
    try {
        readBitwardenJson(json);
    } catch (const ImportException& e) {
        return e.code();
    }
    return QStringLiteral("(no failure)");
}

// An export as Bitwarden writes it, with an item of every type and a field of every kind.
const char* const everyType = R"json({
  "encrypted": false,
  "folders": [
    {"id": "f-1", "name": "Финансы"},
    {"id": "f-2", "name": "Work/Servers"}
  ],
  "items": [
    {
      "id": "i-1", "organizationId": null, "folderId": "f-1", "type": 1, "reprompt": 0,
      "name": "Bank", "notes": "first\nsecond", "favorite": true,
      "fields": [
        {"name": "PIN", "value": "1234", "type": 1, "linkedId": null},
        {"name": "Branch", "value": "Mitte", "type": 0, "linkedId": null},
        {"name": "Paperless", "value": "true", "type": 2, "linkedId": null},
        {"name": "Also the password", "value": null, "type": 3, "linkedId": 101},
        {"name": "Empty", "value": "", "type": 0, "linkedId": null}
      ],
      "login": {
        "uris": [
          {"match": null, "uri": "https://bank.example"},
          {"match": 3, "uri": "androidapp://example.bank"}
        ],
        "username": "ivan", "password": "hunter2",
        "totp": "otpauth://totp/Bank:ivan?secret=JBSWY3DPEHPK3PXP&issuer=Bank",
        "fido2Credentials": []
      },
      "collectionIds": null
    },
    {
      "id": "i-2", "folderId": null, "type": 2, "name": "Wi-Fi", "notes": "SSID home",
      "secureNote": {"type": 0}, "fields": [{"name": "key", "value": "42", "type": 1}]
    },
    {
      "id": "i-3", "folderId": "f-2", "type": 3, "name": "Visa", "notes": null,
      "card": {"cardholderName": "Ivan Petrov", "brand": "Visa", "number": "4111111111111111",
               "expMonth": "7", "expYear": "2029", "code": "123"}
    },
    {
      "id": "i-4", "folderId": "missing", "type": 4, "name": "Me", "notes": "",
      "identity": {"title": "Mr", "firstName": "Ivan", "middleName": null, "lastName": "Petrov",
                   "address1": "Main St 1", "address2": null, "address3": null,
                   "city": "Berlin", "state": null, "postalCode": "10115", "country": "DE",
                   "company": "ACME", "email": "ivan@example.com", "phone": "+49 30 1",
                   "ssn": "000-00-0000", "username": "ipetrov", "passportNumber": "P123",
                   "licenseNumber": null}
    },
    {
      "id": "i-5", "type": 5, "name": "Server key",
      "sshKey": {"privateKey": "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n-----END OPENSSH PRIVATE KEY-----",
                 "publicKey": "ssh-ed25519 AAAAC3 me@host", "keyFingerprint": "SHA256:abc"}
    },
    {"id": "i-6", "type": 1, "name": "Old", "deletedDate": "2024-05-01T00:00:00.000Z",
     "login": {"username": "x"}},
    {"id": "i-7", "type": 99, "name": "From the future"}
  ]
})json";

TEST(BitwardenJsonImportTest, ReadsEveryItemType) {
    const ImportResult result = readBitwardenJson(QByteArray(everyType));

    ImportedItem login;
    login.title = "Bank";
    login.username = "ivan";
    login.password = "hunter2";
    login.url = "https://bank.example";
    login.totp = "otpauth://totp/Bank:ivan?secret=JBSWY3DPEHPK3PXP&issuer=Bank";
    login.notes = "first\nsecond";
    login.folder = "Финансы";
    login.fields = {{"сайт", "androidapp://example.bank"},
                    {"PIN", "1234"},
                    {"Branch", "Mitte"},
                    {"Paperless", "true"},
                    {"Also the password", "→ пароль"}};

    ImportedItem note;
    note.title = "Wi-Fi";
    note.notes = "SSID home";
    note.notesOnly = true;
    note.fields = {{"key", "42"}};

    ImportedItem card;
    card.title = "Visa";
    card.folder = "Work/Servers";
    card.fields = {{"владелец", "Ivan Petrov"},
                   {"платёжная система", "Visa"},
                   {"номер карты", "4111111111111111"},
                   {"срок", "07/2029"},
                   {"cvv", "123"}};

    ImportedItem identity;
    identity.title = "Me";
    identity.username = "ipetrov";
    identity.fields = {{"обращение", "Mr"},
                       {"имя", "Ivan Petrov"},
                       {"компания", "ACME"},
                       {"e-mail", "ivan@example.com"},
                       {"телефон", "+49 30 1"},
                       {"адрес", "Main St 1, Berlin, 10115, DE"},
                       {"номер соцстрахования", "000-00-0000"},
                       {"паспорт", "P123"}};

    ImportedItem ssh;
    ssh.title = "Server key";
    ssh.fields = {{"открытый ключ", "ssh-ed25519 AAAAC3 me@host"}, {"отпечаток", "SHA256:abc"}};
    ssh.attachments = {{"ssh-private-key",
                        "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbg==\n"
                        "-----END OPENSSH PRIVATE KEY-----\n"}};

    ASSERT_EQ(result.items.size(), 5);
    EXPECT_EQ(result.items[0], login);
    EXPECT_EQ(result.items[1], note);
    EXPECT_EQ(result.items[2], card);
    EXPECT_EQ(result.items[3], identity);
    EXPECT_EQ(result.items[4], ssh);
    ASSERT_EQ(result.skipped.size(), 2);
    EXPECT_EQ(result.skipped[0].title, "Old");
    EXPECT_EQ(result.skipped[0].code, "DELETED");
    EXPECT_EQ(result.skipped[1].title, "From the future");
    EXPECT_EQ(result.skipped[1].code, "UNSUPPORTED_TYPE");
}

TEST(BitwardenJsonImportTest, OrganisationExportsTakeTheCollectionAsTheFolder) {
    const ImportResult result = readBitwardenJson(QByteArray(R"({
      "encrypted": false,
      "collections": [{"id": "c-1", "organizationId": "o", "name": "Team"}],
      "items": [{"type": 1, "name": "Shared", "collectionIds": ["c-1"],
                 "login": {"uris": ["https://plain.example"], "password": "pw"}}]
    })"));
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].folder, "Team");
    EXPECT_EQ(result.items[0].url, "https://plain.example");
    EXPECT_EQ(result.items[0].password, "pw");
}

TEST(BitwardenJsonImportTest, RefusesEncryptedAndForeignFiles) {
    struct Case {
        QByteArray json;
        const char* code;
    };
    const Case cases[] = {
        // Sealed with a password of its own.
        {R"({"encrypted": true, "passwordProtected": true, "salt": "c2FsdA==", "kdfType": 0,
             "kdfIterations": 600000, "encKeyValidation_DO_NOT_EDIT": "2.x|y|z",
             "data": "2.a|b|c"})",
         "ENCRYPTED_EXPORT"},
        // Sealed with the account's key: names and secrets are cipher strings.
        {R"({"encrypted": true, "encKeyValidation_DO_NOT_EDIT": "2.x|y|z",
             "folders": [], "items": [{"type": 1, "name": "2.aaa|bbb|ccc"}]})",
         "ENCRYPTED_EXPORT"},
        {"", "EMPTY_FILE"},
        {"  \n", "EMPTY_FILE"},
        {"name,url\n", "NOT_BITWARDEN_JSON"},
        {"[]", "NOT_BITWARDEN_JSON"},
        {R"({"encrypted": false, "folders": []})", "NOT_BITWARDEN_JSON"},
        {R"({"items": [1]})", "NOT_BITWARDEN_JSON"},
        {"{\"items\": [{\"type\": 1, \"name\": \"\xff\"}]}", "NOT_BITWARDEN_JSON"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(importCode(c.json), c.code) << c.json.toStdString();
    }
    EXPECT_EQ(readBitwardenJson(QByteArray("\xEF\xBB\xBF{\"items\": []}")).items.size(), 0);
}

}  // namespace
}  // namespace nimbral::import
