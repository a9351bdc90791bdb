// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Password hashing and whole vaults run beside the event loop: other connections are served while
// that work runs, its answers still arrive, and an instance stops only once they are written.

#include "SyncTestServer.h"

#include "server/VaultStore.h"

#include <QSemaphore>

#include <atomic>
#include <functional>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

// Each job on the worker pool announces itself and then waits for a permit from the test; when
// holdOnly is set, only the job of that number waits (-1: none).
struct Gate {
    std::atomic<int> entered{0};
    std::atomic<int> holdOnly{0};
    QSemaphore permits;
};

class DeferredAnswersTest : public ServerTest {
protected:
    ServerConfig gatedConfig() const {
        ServerConfig config = baseConfig();
        config.workerThreads = 2;
        config.beforeEachJob = [gate = _gate] {
            const int number = ++gate->entered;
            const int only = gate->holdOnly.load();
            if (only == 0 || only == number) {
                gate->permits.tryAcquire(1, 60'000);
            }
        };
        return config;
    }
    quint16 startGated() { return start(gatedConfig()); }
    // Signs in (creating the account) with one permit for its hash.
    Account connectThroughGate(const std::string& email) {
        _gate->permits.release(1);
        return connect(email);
    }
    // Until `count` jobs in all have reached the pool.
    bool waitForJobs(int count) {
        return waitUntil([&] { return _gate->entered.load() >= count; });
    }
    void TearDown() override {
        _gate->permits.release(1000);
        ServerTest::TearDown();
    }

    std::shared_ptr<Gate> _gate = std::make_shared<Gate>();
};

QByteArray request(const QByteArray& method, const QByteArray& target, const json& body,
                   const std::string& token = {}) {
    const QByteArray content =
        body.is_null() ? QByteArray() : QByteArray::fromStdString(body.dump());
    QByteArray text = method + ' ' + target + " HTTP/1.1\r\nHost: x\r\n";
    if (!token.empty()) {
        text += "Authorization: Bearer " + QByteArray::fromStdString(token) + "\r\n";
    }
    if (!content.isEmpty()) {
        text += "Content-Type: application/json\r\n";
    }
    return text + "Content-Length: " + QByteArray::number(content.size()) + "\r\n\r\n" + content;
}

TEST_P(DeferredAnswersTest, WhileARouteWaitsForThePoolOtherConnectionsAreAnswered) {
    const quint16 port = startGated();
    const Account anna = connectThroughGate("anna@example.org");
    _gate->permits.release(1);
    ASSERT_EQ(upload(anna, 0, sampleBlob("first")).status, 201);
    int jobs = _gate->entered.load();

    struct Case {
        const char* name;
        std::function<QByteArray()> request;
        int status;
    };
    const std::vector<Case> cases = {
        {"sign-in that creates an account",
         [&] {
             return request("POST", "/auth/connect", connectBody("boris@example.org", "pw-b-1"));
         },
         200},
        {"sign-in with the right password",
         [&] {
             return request("POST", "/auth/connect",
                            connectBody("anna@example.org", "sync-pass-1"));
         },
         200},
        {"sign-in with a wrong password",
         [&] {
             return request("POST", "/auth/connect", connectBody("anna@example.org", "wrong-1"));
         },
         401},
        {"vault download", [&] { return request("GET", "/vault/latest", nullptr, anna.token); },
         200},
        {"vault upload",
         [&] {
             return request("POST", "/vault/versions", uploadBody(1, sampleBlob("second")),
                            anna.token);
         },
         201},
        {"revoking the other devices",
         [&] {
             return request("POST", "/devices/revoke-others", {{"authPassword", "sync-pass-1"}},
                            anna.token);
         },
         200},
        {"changing the sync password",
         [&] {
             return request("POST", "/auth/sync-password", {{"authPassword", "sync-pass-2"}},
                            anna.token);
         },
         200},
    };
    for (const Case& c : cases) {
        RawConnection slow(port);
        slow.send(c.request());
        ASSERT_TRUE(waitForJobs(++jobs)) << c.name << ": never reached the worker pool";

        // The job is held on the pool: a poll on another connection is answered meanwhile.
        RawConnection poll(port);
        poll.send(request("GET", "/vault/latest-version", nullptr, anna.token));
        EXPECT_EQ(statusOf(poll.readAnswer()), 200) << c.name;
        EXPECT_EQ(slow.socket().bytesAvailable(), 0) << c.name;

        _gate->permits.release(1);
        const QByteArray answer = slow.readAnswer();
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.left(300).toStdString();
    }
    // Anna's last device holds the new password, and the vault is at version 2.
    const Reply latest = http().get("/vault/latest-version", anna.token);
    ASSERT_EQ(latest.status, 200);
    EXPECT_EQ(latest.json["vault"]["version"], 2);
}

// A vault upload is read by the connection's guard, not by Qt's server, when its head starts the
// bytes waiting on the connection; otherwise Qt's server reads it. Either way it is answered in
// its place among the connection's answers, however its bytes arrive.
TEST_P(DeferredAnswersTest, AnUploadIsAnsweredInItsPlaceHoweverItsBytesArrive) {
    const quint16 port = start();
    const Account anna = connect("anna@example.org");
    const Account laptop = connect("anna@example.org", "sync-pass-1", "Laptop");
    const QByteArray poll = request("GET", "/vault/latest-version", nullptr, anna.token);
    const QByteArray laptopPoll = request("GET", "/vault/latest-version", nullptr, laptop.token);
    const auto uploadOf = [&](qint64 base, const std::string& blob, const std::string& token) {
        return request("POST", "/vault/versions", uploadBody(base, blob), token);
    };
    const auto headOf = [](const QByteArray& text) {
        return text.left(text.indexOf("\r\n\r\n") + 4);
    };
    const auto withExpect = [](QByteArray text) {
        return text.replace("Host: x\r\n", "Host: x\r\nExpect: 100-continue\r\n");
    };

    struct Case {
        const char* name;
        // The pieces sent one after another, and the statuses expected in order; base `n` is
        // the current version, the blob is this case's own.
        std::function<QList<QByteArray>(qint64 n, const std::string& blob)> pieces;
        std::vector<int> statuses;
        // Done after the first piece has been read.
        std::function<void()> afterFirstPiece = [] {};
    };
    const std::vector<Case> cases = {
        {"the whole request in one write",
         [&](qint64 n, const std::string& blob) {
             return QList<QByteArray>{uploadOf(n, blob, anna.token)};
         },
         {201}},
        {"the head, then the body in pieces",
         [&](qint64 n, const std::string& blob) {
             const QByteArray all = uploadOf(n, blob, anna.token);
             const QByteArray head = headOf(all);
             const QByteArray body = all.mid(head.size());
             return QList<QByteArray>{head, body.left(1000), body.mid(1000, 70'000),
                                      body.mid(71'000)};
         },
         {201}},
        {"the head split in two",
         [&](qint64 n, const std::string& blob) {
             const QByteArray all = uploadOf(n, blob, anna.token);
             return QList<QByteArray>{all.left(30), all.mid(30)};
         },
         {201}},
        {"blank lines before the head",
         [&](qint64 n, const std::string& blob) {
             return QList<QByteArray>{"\r\n\r\n" + uploadOf(n, blob, anna.token)};
         },
         {201}},
        {"a poll, then the upload, in one write",
         [&](qint64 n, const std::string& blob) {
             return QList<QByteArray>{poll + uploadOf(n, blob, anna.token)};
         },
         {200, 201}},
        {"the upload, then a poll, in one write",
         [&](qint64 n, const std::string& blob) {
             return QList<QByteArray>{uploadOf(n, blob, anna.token) + poll};
         },
         {201, 200}},
        // Stale whichever of the two the workers store first (earlier cases made version n).
        {"two uploads in one write, the second on a stale base",
         [&](qint64 n, const std::string& blob) {
             return QList<QByteArray>{uploadOf(n, blob, anna.token) +
                                      uploadOf(n - 1, blob + " ", anna.token)};
         },
         {201, 409}},
        {"asking for 100 Continue",
         [&](qint64 n, const std::string& blob) {
             const QByteArray all = withExpect(uploadOf(n, blob, anna.token));
             const QByteArray head = headOf(all);
             return QList<QByteArray>{head, all.mid(head.size())};
         },
         {100, 201}},
        // Last: it ends Anna's session on this device. Without a live session the head is
        // refused at once (see ConnectionGuardTest); here it ends while the body arrives.
        {"the session ends while the body arrives, then a poll from another device",
         [&](qint64 n, const std::string& blob) {
             const QByteArray all = uploadOf(n, blob, anna.token);
             const QByteArray head = headOf(all);
             return QList<QByteArray>{head, all.mid(head.size()) + laptopPoll};
         },
         {401, 200},
         [&] {
             ASSERT_EQ(http()
                           .post("/devices/revoke-others", {{"authPassword", "sync-pass-1"}},
                                 laptop.token)
                           .status,
                       200);
         }},
    };
    qint64 version = 0;
    for (const Case& c : cases) {
        // Large enough that the body arrives in several reads.
        const std::string blob = sampleBlob(c.name, 300'000);
        RawConnection connection(port);
        const QList<QByteArray> pieces = c.pieces(version, blob);
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            connection.send(pieces[i]);
            // Lets the service read each piece before the next is sent, so that its reads end
            // where the pieces end; the answers must not depend on it.
            waitUntil([] { return false; }, 30);
            if (i == 0) {
                c.afterFirstPiece();
            }
        }
        for (const int status : c.statuses) {
            const QByteArray answer = connection.readAnswer();
            ASSERT_EQ(statusOf(answer), status) << c.name << ": " << answer.left(300).toStdString();
            if (status == 201) {
                ++version;
                EXPECT_TRUE(answer.contains("\"version\":" + QByteArray::number(version)))
                    << c.name << ": " << answer.toStdString();
            }
            if (status == 200) {
                // A poll sent after an upload may still see the version before it: answers go
                // out in order, the work behind them need not.
                EXPECT_TRUE(answer.contains("{\"vault\":{\"version\":"))
                    << c.name << ": " << answer.toStdString();
            }
        }
        EXPECT_TRUE(connection.isConnected()) << c.name;
        if (c.statuses.back() == 201) {
            const Reply latest = http().get("/vault/latest", laptop.token);
            EXPECT_TRUE(latest.json["vault"]["encryptedBlob"] == blob) << c.name;
        }
    }
}

TEST_P(DeferredAnswersTest, WorkOfAClosedConnectionOrAStoppingInstanceIsFinished) {
    const quint16 port = startGated();

    // The client gives up while its account is being hashed: the account is made all the same.
    RawConnection leaving(port);
    leaving.send(request("POST", "/auth/connect", connectBody("carl@example.org", "pw-c-1")));
    ASSERT_TRUE(waitForJobs(1));
    leaving.socket().abort();
    _gate->permits.release(1);
    const auto emails = [this] {
        QStringList found;
        for (const QVariant& value : _database->values("SELECT email FROM users")) {
            found << value.toString();
        }
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return emails().contains("carl@example.org"); }));

    // The instance stops while a sign-in waits for the pool: it finishes that sign-in first.
    RawConnection waiting(port);
    waiting.send(request("POST", "/auth/connect", connectBody("dora@example.org", "pw-d-1")));
    ASSERT_TRUE(waitForJobs(2));
    _gate->permits.release(1);
    _servers.clear();
    EXPECT_TRUE(emails().contains("dora@example.org"));
}

TEST_P(DeferredAnswersTest, AConnectionWaitingForItsAnswerIsNotClosedAsIdle) {
    ServerConfig config = gatedConfig();
    config.idleTimeoutMs = 200;
    const quint16 port = start(config);
    RawConnection waiting(port);
    waiting.send(request("POST", "/auth/connect", connectBody("erik@example.org", "pw-e-1")));
    ASSERT_TRUE(waitForJobs(1));

    // A connection opened later that sends nothing is closed as idle ...
    RawConnection idle(port);
    ASSERT_TRUE(idle.waitForClose());
    // ... while the one whose sign-in waits its turn on the pool stays and gets its answer.
    EXPECT_FALSE(waiting.isClosed());
    _gate->permits.release(1);
    EXPECT_EQ(statusOf(waiting.readAnswer()), 200);
}

// The laptop changes the sync password; while its hash is made, the desk revokes the laptop. The
// change arrives at a session that is gone: it is refused and the old password stays.
TEST_P(DeferredAnswersTest, APasswordChangeWhoseSessionIsRevokedWhileHashingChangesNothing) {
    _gate->holdOnly = -1;
    const quint16 port = startGated();
    const Account desk = connect("anna@example.org", "old-pass-1", "Desk");
    const Account laptop = connect("anna@example.org", "old-pass-1", "Laptop");

    _gate->holdOnly = _gate->entered.load() + 1;
    RawConnection change(port);
    change.send(
        request("POST", "/auth/sync-password", {{"authPassword", "new-pass-1"}}, laptop.token));
    ASSERT_TRUE(waitForJobs(_gate->holdOnly.load())) << "the hash never reached the worker pool";

    const Reply revoked =
        http().post("/devices/revoke-others", {{"authPassword", "old-pass-1"}}, desk.token);
    ASSERT_EQ(revoked.status, 200) << revoked.raw.toStdString();
    EXPECT_EQ(revoked.json["revokedCount"], 1);
    EXPECT_EQ(change.socket().bytesAvailable(), 0);

    _gate->permits.release(1);
    const QByteArray answer = change.readAnswer();
    EXPECT_EQ(statusOf(answer), 401) << answer.left(300).toStdString();

    EXPECT_EQ(http().get("/devices", desk.token).status, 200);
    EXPECT_EQ(http().post("/auth/connect", connectBody("anna@example.org", "new-pass-1")).status,
              401);
    EXPECT_EQ(http().post("/auth/connect", connectBody("anna@example.org", "old-pass-1")).status,
              200);
}

// Counts the parts of vaults written; the one numbered `holdAt` waits for a permit from the test.
struct PartGate {
    std::atomic<int> entered{0};
    std::atomic<int> holdAt{0};
    QSemaphore permits;
};

class VaultStoringTest : public ServerTest {
protected:
    quint16 startHeld() {
        ServerConfig config = baseConfig();
        config.workerThreads = 2;
        config.afterEachVaultPart = [gate = _parts] {
            if (++gate->entered == gate->holdAt.load()) {
                gate->permits.tryAcquire(1, 60'000);
            }
        };
        return start(config);
    }
    bool waitForParts(int count) {
        return waitUntil([&] { return _parts->entered.load() >= count; });
    }
    // Parts in the database that no version refers to.
    int strayParts() const {
        return _database
            ->values(
                "SELECT COUNT(*) FROM vault_blob_parts WHERE blob_id NOT IN "
                "(SELECT blob_id FROM vault_versions WHERE blob_id IS NOT NULL)")
            .value(0)
            .toInt();
    }
    void TearDown() override {
        _parts->permits.release(1000);
        ServerTest::TearDown();
    }

    std::shared_ptr<PartGate> _parts = std::make_shared<PartGate>();
};

TEST_P(VaultStoringTest, WhileAVaultIsBeingStoredOtherRequestsAreAnsweredAndWritten) {
    const quint16 port = startHeld();
    const Account anna = connect("anna@example.org");
    const Account boris = connect("boris@example.org");
    const std::string blob = sampleBlob("large", 5 * VaultStore::partBytes / 2);

    _parts->holdAt = 1;
    RawConnection storing(port);
    storing.send(request("POST", "/vault/versions", uploadBody(0, blob), anna.token));
    ASSERT_TRUE(waitForParts(1)) << "the upload never wrote a part";

    // Held between two parts of its blob: the version is not there yet, and everyone else is
    // served, writes included (SQLite lets one writer at a time into the file).
    struct Case {
        const char* name;
        QByteArray request;
        int status;
        QByteArray body;  // the answer's body when it matters
    };
    const std::vector<Case> cases = {
        {"poll", request("GET", "/vault/latest-version", nullptr, anna.token), 200,
         R"({"vault":null})"},
        {"download", request("GET", "/vault/latest", nullptr, anna.token), 200,
         R"({"vault":null})"},
        {"chat identity",
         request("POST", "/chat/identity", {{"publicKey", sampleChatKey(7)}}, boris.token),
         200,
         {}},
        {"sign-in of a new account",
         request("POST", "/auth/connect", connectBody("carla@example.org", "pw-c-1")),
         200,
         {}},
    };
    for (const Case& c : cases) {
        RawConnection other(port);
        other.send(c.request);
        const QByteArray answer = other.readAnswer();
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.left(300).toStdString();
        if (!c.body.isEmpty()) {
            EXPECT_TRUE(answer.endsWith(c.body)) << c.name << ": " << answer.toStdString();
        }
    }
    EXPECT_EQ(storing.socket().bytesAvailable(), 0);
    EXPECT_EQ(_parts->entered.load(), 1);

    _parts->permits.release(1);
    const QByteArray stored = storing.readAnswer();
    ASSERT_EQ(statusOf(stored), 201) << stored.left(300).toStdString();
    EXPECT_EQ(_parts->entered.load(), 3);
    const Reply latest = http().get("/vault/latest", anna.token);
    EXPECT_EQ(latest.json["vault"]["version"], 1);
    EXPECT_TRUE(latest.json["vault"]["encryptedBlob"] == blob);
    EXPECT_EQ(strayParts(), 0);
}

TEST_P(VaultStoringTest, WhatIsRefusedWhileItsBlobIsWrittenLeavesNothingBehind) {
    const quint16 port = startHeld();
    const Account desk = connect("anna@example.org", "sync-pass-1", "Desk");
    const std::string blob = sampleBlob("two parts", VaultStore::partBytes + 10);

    struct Case {
        const char* name;
        qint64 base;
        // What happens on another connection while the upload is held after its first part.
        std::function<void()> meanwhile;
        int status;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"another device stores the same version first", 0,
         [&] {
             const Account laptop = connect("anna@example.org", "sync-pass-1", "Laptop");
             ASSERT_EQ(upload(laptop, 0, sampleBlob("laptop")).status, 201);
         },
         409, "VERSION_CONFLICT"},
        {"the uploading device is revoked", 1,
         [&] {
             const Account laptop = connect("anna@example.org", "sync-pass-1", "Laptop");
             ASSERT_EQ(http()
                           .post("/devices/revoke-others", {{"authPassword", "sync-pass-1"}},
                                 laptop.token)
                           .status,
                       200);
         },
         401, "UNAUTHORIZED"},
    };
    const Account* uploader = &desk;
    Account current;
    for (const Case& c : cases) {
        const int before = _parts->entered.load();
        _parts->holdAt = before + 1;
        RawConnection storing(port);
        storing.send(request("POST", "/vault/versions", uploadBody(c.base, blob), uploader->token));
        ASSERT_TRUE(waitForParts(before + 1)) << c.name;
        c.meanwhile();
        _parts->permits.release(1);
        const QByteArray answer = storing.readAnswer();
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.left(300).toStdString();
        EXPECT_TRUE(answer.contains(c.error)) << c.name;
        EXPECT_EQ(strayParts(), 0) << c.name;
        // The next round uploads from a device that is still signed in.
        current = connect("anna@example.org", "sync-pass-1", "Phone");
        uploader = &current;
    }
    EXPECT_TRUE(http().get("/vault/latest", current.token).json["vault"]["encryptedBlob"] ==
                sampleBlob("laptop"));
}

NIMBRAL_FOR_EACH_BACKEND(DeferredAnswersTest);
NIMBRAL_FOR_EACH_BACKEND(VaultStoringTest);

}  // namespace
}  // namespace nimbral::server::test
