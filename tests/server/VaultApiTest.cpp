// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Vault versions: /vault/latest, /vault/latest-version, /vault/versions, and the request size
// limit that guards uploads.

#include "SyncTestServer.h"

#include "server/VaultStore.h"

#include <QTcpSocket>

#include <limits>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

class VaultApiTest : public ServerTest {};

TEST_P(VaultApiTest, AnAccountWithoutUploadsHasNoVault) {
    start();
    const Account ann = connect("ann@example.org");
    const Reply latest = http().get("/vault/latest", ann.token);
    ASSERT_EQ(latest.status, 200);
    EXPECT_EQ(latest.raw, QByteArray(R"({"vault":null})"));
    const Reply version = http().get("/vault/latest-version", ann.token);
    ASSERT_EQ(version.status, 200);
    EXPECT_EQ(version.raw, QByteArray(R"({"vault":null})"));
}

TEST_P(VaultApiTest, UploadsBuildVersionsAndAStaleBaseIsAConflict) {
    start();
    const Account desk = connect("ann@example.org", "the-pass", "Desk");
    const Account laptop = connect("ann@example.org", "the-pass", "Laptop");

    const std::string first = sampleBlob("first \"quoted\" \\ päyload");
    const Reply one = upload(desk, 0, first);
    ASSERT_EQ(one.status, 201) << one.raw.toStdString();
    EXPECT_EQ(one.raw, QByteArray(R"({"vault":{"version":1}})"));

    // The other device reads exactly the text that was uploaded.
    const Reply latest = http().get("/vault/latest", laptop.token);
    ASSERT_EQ(latest.status, 200);
    EXPECT_EQ(latest.json["vault"]["version"], 1);
    EXPECT_EQ(latest.json["vault"]["encryptedBlob"], first);
    EXPECT_TRUE(latest.raw.startsWith(R"({"vault":{"version":1,"encryptedBlob":)"));

    // Both devices based their upload on version 1: the second one conflicts.
    ASSERT_EQ(upload(laptop, 1, sampleBlob("laptop")).status, 201);
    const Reply conflict = upload(desk, 1, sampleBlob("desk"));
    EXPECT_EQ(conflict.status, 409);
    EXPECT_EQ(conflict.error(), "VERSION_CONFLICT");
    for (const qint64 stale : {0LL, 3LL, 100LL}) {
        EXPECT_EQ(upload(desk, stale, sampleBlob("desk")).error(), "VERSION_CONFLICT") << stale;
    }

    const Reply version = http().get("/vault/latest-version", desk.token);
    EXPECT_EQ(version.raw, QByteArray(R"({"vault":{"version":2}})"));
    EXPECT_EQ(http().get("/vault/latest", desk.token).json["vault"]["encryptedBlob"],
              sampleBlob("laptop"));
    ASSERT_EQ(upload(desk, 2, sampleBlob("desk")).json["vault"]["version"], 3);
}

TEST_P(VaultApiTest, KeepsOnlyTheNewestVersions) {
    ServerConfig config = baseConfig();
    config.vaultHistory = 3;
    start(config);
    const Account ann = connect("ann@example.org");
    const Account bob = connect("bob@example.org");
    ASSERT_EQ(upload(bob, 0, sampleBlob("bob")).status, 201);
    for (qint64 base = 0; base < 6; ++base) {
        ASSERT_EQ(upload(ann, base, sampleBlob("v" + std::to_string(base + 1))).status, 201);
    }
    QList<qint64> kept;
    for (const QVariant& value :
         _database->values("SELECT version FROM vault_versions WHERE user_id = '" +
                           QString::fromStdString(ann.userId) + "' ORDER BY version")) {
        kept.append(value.toLongLong());
    }
    EXPECT_EQ(kept, (QList<qint64>{4, 5, 6}));
    // The blobs of dropped versions go with them.
    EXPECT_EQ(_database
                  ->values("SELECT COUNT(*) FROM vault_blob_parts WHERE blob_id NOT IN "
                           "(SELECT blob_id FROM vault_versions)")
                  .value(0)
                  .toInt(),
              0);
    EXPECT_EQ(_database->values("SELECT COUNT(*) FROM vault_blob_parts").value(0).toInt(), 4);
    EXPECT_EQ(http().get("/vault/latest", ann.token).json["vault"]["encryptedBlob"],
              sampleBlob("v6"));
    EXPECT_EQ(http().get("/vault/latest", bob.token).json["vault"]["version"], 1);
}

TEST_P(VaultApiTest, RefusesUploadsThatDoNotHoldTogether) {
    start();
    const Account ann = connect("ann@example.org");
    const std::string blob = sampleBlob("payload");
    struct Case {
        const char* name;
        json body;
        std::string code;
    };
    json wrongHash = uploadBody(0, blob);
    wrongHash["blobHash"] = uploadBody(0, blob + " ")["blobHash"];
    json notJson = uploadBody(0, "not json at all");
    json array = uploadBody(0, "[1,2]");
    json empty = uploadBody(0, "");
    json objectAndMore = uploadBody(0, blob + " {}");
    // A long ciphertext is checked where it is, not copied: cut off, it is still refused.
    json unterminated = uploadBody(0, R"({"vault":{"ciphertext":")" + std::string(5000, 'A'));
    json textVersion = uploadBody(0, blob);
    textVersion["baseVersion"] = "0";
    json fraction = uploadBody(0, blob);
    fraction["baseVersion"] = 0.5;
    json negative = uploadBody(-1, blob);
    json noNonce = uploadBody(0, blob);
    noNonce.erase("blobNonce");
    json noBlob = uploadBody(0, blob);
    noBlob.erase("encryptedBlob");
    const QList<Case> cases = {
        {"hash of other bytes", wrongHash, "BLOB_HASH_MISMATCH"},
        {"blob is not JSON", notJson, "INVALID_BLOB"},
        {"blob is an array", array, "INVALID_BLOB"},
        {"blob is empty", empty, "INVALID_BLOB"},
        {"blob is an object and more", objectAndMore, "INVALID_BLOB"},
        {"blob ends inside a long ciphertext", unterminated, "INVALID_BLOB"},
        {"base version as text", textVersion, "INVALID_REQUEST"},
        {"fractional base version", fraction, "INVALID_REQUEST"},
        {"negative base version", negative, "INVALID_REQUEST"},
        {"no nonce", noNonce, "INVALID_REQUEST"},
        {"no blob", noBlob, "INVALID_REQUEST"},
    };
    for (const Case& c : cases) {
        const Reply reply = http().post("/vault/versions", c.body, ann.token);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.error(), c.code) << c.name << ": " << reply.raw.toStdString();
    }
    EXPECT_EQ(http().get("/vault/latest-version", ann.token).raw, QByteArray(R"({"vault":null})"));

    // Upper-case hex names the same hash.
    json upper = uploadBody(0, blob);
    upper["blobHash"] = QString::fromStdString(upper["blobHash"]).toUpper().toStdString();
    EXPECT_EQ(http().post("/vault/versions", upper, ann.token).status, 201);
}

// Sends raw bytes on a fresh connection and reads until the server has answered `answers`
// times or closed the connection.
QByteArray exchange(quint16 port, const QByteArray& request, int answers = 1,
                    const QByteArray& afterFirstAnswer = {}) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    socket.write(request);
    QByteArray received;
    bool sentMore = afterFirstAnswer.isEmpty();
    waitUntil([&] {
        received += socket.readAll();
        if (!sentMore && received.contains("\r\n\r\n")) {
            socket.write(afterFirstAnswer);
            sentMore = true;
        }
        return (received.count("HTTP/1.1 ") >= answers && received.endsWith("}")) ||
               socket.state() == QAbstractSocket::UnconnectedState;
    });
    return received + socket.readAll();
}

TEST_P(VaultApiTest, TheLargestBaseVersionIsAConflictNotAnOverflow) {
    start();
    const Account ann = connect("ann@example.org");
    ASSERT_EQ(upload(ann, 0, sampleBlob("first")).status, 201);
    for (const qint64 base :
         {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() - 1}) {
        const Reply reply = upload(ann, base, sampleBlob("late"));
        EXPECT_EQ(reply.status, 409) << base;
        EXPECT_EQ(reply.error(), "VERSION_CONFLICT") << base;
    }
    json tooLarge = uploadBody(1, sampleBlob("huge"));
    tooLarge["baseVersion"] = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(http().post("/vault/versions", tooLarge, ann.token).status, 400);
    EXPECT_EQ(http().get("/vault/latest-version", ann.token).json["vault"]["version"], 1);
}

TEST_P(VaultApiTest, OversizedOrUnframedBodiesAreRefusedBeforeTheyAreRead) {
    ServerConfig config = baseConfig();
    config.maxBodyBytes = 64 * 1024;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");

    const Reply tooLarge = upload(ann, 0, sampleBlob("big", 80 * 1024));
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.error(), "PAYLOAD_TOO_LARGE");
    const Reply fits = upload(ann, 0, sampleBlob("fits", 60 * 1024));
    EXPECT_EQ(fits.status, 201) << fits.raw.toStdString();

    // Only the head is sent: the answer comes without waiting for the 10 MiB it announces.
    const QByteArray announced = exchange(
        port, "POST /vault/versions HTTP/1.1\r\nHost: x\r\nContent-Length: 10485760\r\n\r\n");
    EXPECT_TRUE(announced.startsWith("HTTP/1.1 413 ")) << announced.toStdString();
    EXPECT_TRUE(announced.contains(R"("error":"PAYLOAD_TOO_LARGE")"));

    const QByteArray chunked = exchange(
        port, "POST /auth/connect HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_TRUE(chunked.startsWith("HTTP/1.1 411 ")) << chunked.toStdString();

    const QByteArray head =
        "GET /devices HTTP/1.1\r\nHost: x\r\nX-Filler: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n";
    EXPECT_TRUE(exchange(port, head).startsWith("HTTP/1.1 431 "));

    // A client that waits for "100 Continue" gets it, then its answer.
    const QByteArray body = QByteArray::fromStdString(uploadBody(1, sampleBlob("next")).dump());
    const QByteArray continued = exchange(
        port,
        "POST /vault/versions HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nAuthorization: "
        "Bearer " +
            QByteArray::fromStdString(ann.token) +
            "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n",
        2, body);
    EXPECT_TRUE(continued.startsWith("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 "))
        << continued.toStdString();

    EXPECT_EQ(http().get("/vault/latest-version", ann.token).json["vault"]["version"], 2);
}

TEST_P(VaultApiTest, ALargeVaultArrivesInManyChunksAndComesBackWhole) {
    // A vault with a 100 MiB file is about 187 MB of upload, under the default limit (see
    // ServerConfigTest); 24 MiB is enough to cross many reads and writes of the connection.
    start();
    const Account ann = connect("ann@example.org");
    std::string blob = sampleBlob("large", 24 * 1024 * 1024);
    blob.insert(blob.size() / 2, "\\\"x\\\"");  // escapes in the middle of the text
    const Reply stored = upload(ann, 0, blob);
    ASSERT_EQ(stored.status, 201) << stored.raw.left(200).toStdString();
    const Reply latest = http().get("/vault/latest", ann.token);
    ASSERT_EQ(latest.status, 200);
    ASSERT_TRUE(latest.json["vault"]["encryptedBlob"].is_string());
    EXPECT_EQ(latest.json["vault"]["encryptedBlob"].get_ref<const std::string&>().size(),
              blob.size());
    EXPECT_TRUE(latest.json["vault"]["encryptedBlob"] == blob);
}

// A bundle-like JSON object of exactly `size` bytes with `text` starting at byte `at`.
std::string blobWith(std::size_t size, std::size_t at, const std::string& text) {
    const std::string head = R"({"ciphertext":")";
    const std::string tail = R"("})";
    std::string blob = head + std::string(size - head.size() - tail.size(), 'A') + tail;
    blob.replace(at, text.size(), text);
    return blob;
}

TEST_P(VaultApiTest, ABlobIsStoredInPartsAndComesBackWholeAcrossEveryBoundary) {
    start();
    const Account ann = connect("ann@example.org");
    const std::size_t part = VaultStore::partBytes;
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t at;
        std::string text;
        int parts;
    };
    // Characters of two, three and four bytes across the boundaries: PostgreSQL keeps each part as
    // text, so no part may end inside one.
    const std::vector<Case> cases = {
        {"exactly one part", part, 100, "\u00e4 \\\\ \\\"", 1},
        {"a two-byte character across the boundary", part + 16, part - 1, "\xc3\xa4", 2},
        {"a three-byte character across the second boundary", 2 * part + 16, 2 * part - 2,
         "\xe2\x82\xac", 3},
        {"a four-byte character ending at the boundary", part + 16, part - 4, "\xf0\x9f\x94\x91",
         2},
        {"a four-byte character starting at the boundary", part + 16, part, "\xf0\x9f\x94\x91", 2},
    };
    qint64 version = 0;
    for (const Case& c : cases) {
        const std::string blob = blobWith(c.size, c.at, c.text);
        const Reply stored = upload(ann, version, blob);
        ASSERT_EQ(stored.status, 201) << c.name << ": " << stored.raw.left(300).toStdString();
        ++version;
        const Reply latest = http().get("/vault/latest", ann.token);
        ASSERT_EQ(latest.status, 200) << c.name;
        EXPECT_EQ(latest.json["vault"]["version"], version) << c.name;
        EXPECT_TRUE(latest.json["vault"]["encryptedBlob"] == blob) << c.name;
        EXPECT_EQ(_database
                      ->values(QStringLiteral("SELECT COUNT(*) FROM vault_blob_parts WHERE blob_id "
                                              "= (SELECT blob_id FROM vault_versions WHERE "
                                              "user_id = '%1' AND version = %2)")
                                   .arg(QString::fromStdString(ann.userId))
                                   .arg(version))
                      .value(0)
                      .toInt(),
                  c.parts)
            << c.name;
    }
}

TEST_P(VaultApiTest, PartsOfUploadsCutShortAreDroppedAnHourLaterAtStart) {
    start();
    const Account ann = connect("ann@example.org");
    ASSERT_EQ(upload(ann, 0, sampleBlob("kept")).status, 201);
    // Left by uploads that a stop cut short: one begun two hours ago, one ten minutes ago.
    const QString user = QString::fromStdString(ann.userId);
    for (const auto& [blobId, age] :
         {std::pair{"two-hours", 7200}, std::pair{"ten-minutes", 600}}) {
        for (int part = 0; part < 2; ++part) {
            _database->values(QStringLiteral("INSERT INTO vault_blob_parts (blob_id, part, "
                                             "user_id, created_at, data) VALUES ('%1', %2, '%3', "
                                             "%4, 'x')")
                                  .arg(QLatin1String(blobId))
                                  .arg(part)
                                  .arg(user)
                                  .arg(_clock.now() - qint64(age) * 1'000'000));
        }
    }
    start();  // another instance on the same database
    QStringList left;
    for (const QVariant& value :
         _database->values("SELECT DISTINCT blob_id FROM vault_blob_parts WHERE blob_id IN "
                           "('two-hours', 'ten-minutes')")) {
        left << value.toString();
    }
    EXPECT_EQ(left, QStringList{"ten-minutes"});
    EXPECT_EQ(http(1).get("/vault/latest", ann.token).json["vault"]["encryptedBlob"],
              sampleBlob("kept"));
}

TEST_P(VaultApiTest, VaultsStoredWholeBeforePartsExistedAreStillServed) {
    start();
    const Account ann = connect("ann@example.org");
    // The database as the previous schema left it, with a vault in the version's row.
    for (const char* statement : {
             "DROP TABLE vault_blob_parts",
             "ALTER TABLE vault_versions DROP COLUMN blob_parts",
             "ALTER TABLE vault_versions DROP COLUMN blob_id",
             "DELETE FROM schema_migrations WHERE version = 3",
         }) {
        _database->values(QLatin1String(statement));
    }
    const std::string blob = sampleBlob("stored whole \u00e4");
    _database->values(
        QStringLiteral("INSERT INTO vault_versions (user_id, version, encrypted_blob, blob_nonce, "
                       "blob_hash, device_id, created_at) VALUES ('%1', 1, '%2', 'n', 'h', '%3', "
                       "0)")
            .arg(QString::fromStdString(ann.userId), QString::fromStdString(blob),
                 QString::fromStdString(ann.deviceId)));

    start();  // brings the schema up to date
    const Reply latest = http(1).get("/vault/latest", ann.token);
    ASSERT_EQ(latest.status, 200) << latest.raw.left(300).toStdString();
    EXPECT_EQ(latest.json["vault"]["version"], 1);
    EXPECT_TRUE(latest.json["vault"]["encryptedBlob"] == blob);
    ASSERT_EQ(upload(ann, 1, sampleBlob("next"), 1).status, 201);
    EXPECT_EQ(http(1).get("/vault/latest", ann.token).json["vault"]["encryptedBlob"],
              sampleBlob("next"));
}

NIMBRAL_FOR_EACH_BACKEND(VaultApiTest);

}  // namespace
}  // namespace nimbral::server::test
