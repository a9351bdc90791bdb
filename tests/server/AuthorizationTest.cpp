// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The authorization matrix: with another user's token, every request that names or reaches one
// of Ann's objects finds nothing of hers and changes nothing of hers.

#include "SyncTestServer.h"

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class AuthorizationTest : public ServerTest {};

TEST_P(AuthorizationTest, AnotherUsersTokenGetsNothingOfTheirs) {
    const quint16 port = start();
    const Account ann = connect("ann@example.org", "ann-pass", "Ann PC");
    const Account annPhone = connect("ann@example.org", "ann-pass", "Ann Phone");
    const Account cat = connect("cat@example.org", "cat-pass");
    const Account mallory = connect("mallory@example.org", "mallory-pass", "Mallory PC");

    const std::string secretBlob = sampleBlob("ANN-SECRET-BLOB");
    ASSERT_EQ(upload(ann, 0, secretBlob).status, 201);
    const Reply contact = http().post(
        "/chat/contacts", {{"email", "cat@example.org"}, {"displayName", "Cat"}}, ann.token);
    ASSERT_EQ(contact.status, 201);
    const QString contactId = QString::fromStdString(contact.json["contact"]["id"]);
    ASSERT_EQ(http()
                  .post("/chat/messages",
                        {{"contactId", contactId.toStdString()},
                         {"encryptedPayload", "ANN-SECRET-MESSAGE"},
                         {"clientMessageId", "c1"}},
                        ann.token)
                  .status,
              201);
    ChatSocket annSocket;
    ASSERT_TRUE(annSocket.open(port, annPhone.token));

    struct Probe {
        const char* name;
        QByteArray method;
        QString path;
        json body;
        int status;
        std::string code;
    };
    const QList<Probe> probes = {
        {"read the vault", "GET", "/vault/latest", {}, 200, ""},
        {"read the vault version", "GET", "/vault/latest-version", {}, 200, ""},
        {"list devices", "GET", "/devices", {}, 200, ""},
        {"list the contact's messages",
         "GET",
         "/chat/messages?contactId=" + contactId,
         {},
         404,
         "CONTACT_NOT_FOUND"},
        {"post into the contact",
         "POST",
         "/chat/messages",
         {{"contactId", contactId.toStdString()},
          {"encryptedPayload", "forged"},
          {"clientMessageId", "m1"}},
         404,
         "CONTACT_NOT_FOUND"},
        {"revoke with Ann's password",
         "POST",
         "/devices/revoke-others",
         {{"authPassword", "ann-pass"}},
         403,
         "INVALID_CREDENTIALS"},
        {"revoke with own password",
         "POST",
         "/devices/revoke-others",
         {{"authPassword", "mallory-pass"}},
         200,
         ""},
        {"upload on top of Ann's version", "POST", "/vault/versions",
         uploadBody(1, sampleBlob("forged")), 409, "VERSION_CONFLICT"},
        {"upload a first version", "POST", "/vault/versions", uploadBody(0, sampleBlob("own")), 201,
         ""},
        {"change the sync password",
         "POST",
         "/auth/sync-password",
         {{"authPassword", "mallory-new"}},
         200,
         ""},
        {"refresh", "POST", "/auth/refresh", json::object(), 200, ""},
    };
    std::string token = mallory.token;
    for (const Probe& probe : probes) {
        const QByteArray body =
            probe.body.is_null() ? QByteArray() : QByteArray::fromStdString(probe.body.dump());
        const Reply reply = http().send(probe.method, probe.path, body, token);
        EXPECT_EQ(reply.status, probe.status) << probe.name << ": " << reply.raw.toStdString();
        EXPECT_EQ(reply.error(), probe.code) << probe.name;
        for (const std::string& secret : {std::string("ANN-SECRET"), ann.userId, ann.deviceId,
                                          annPhone.deviceId, contactId.toStdString()}) {
            EXPECT_FALSE(reply.raw.contains(QByteArray::fromStdString(secret)))
                << probe.name << " leaked " << secret;
        }
        if (probe.path == "/auth/refresh") {
            token = reply.json["token"];
        }
    }

    // Ann's objects are as they were, and her sessions and socket untouched.
    const Reply vault = http().get("/vault/latest", ann.token);
    EXPECT_EQ(vault.json["vault"]["version"], 1);
    EXPECT_EQ(vault.json["vault"]["encryptedBlob"], secretBlob);
    const Reply messages = http().get("/chat/messages?contactId=" + contactId, cat.token);
    ASSERT_EQ(messages.json["messages"].size(), 1u);
    EXPECT_EQ(messages.json["messages"][0]["encryptedPayload"], "ANN-SECRET-MESSAGE");
    EXPECT_EQ(http().get("/devices", annPhone.token).json["devices"].size(), 2u);
    EXPECT_EQ(http().post("/auth/connect", connectBody("ann@example.org", "ann-pass")).status, 200);
    EXPECT_TRUE(annSocket.isOpen());
    EXPECT_TRUE(annSocket.messages().isEmpty());
}

NIMBRAL_FOR_EACH_BACKEND(AuthorizationTest);

}  // namespace
}  // namespace nimbral::server::test
