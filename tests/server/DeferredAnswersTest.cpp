// Password hashing and whole vaults run beside the event loop: other connections are served while
// that work runs, its answers still arrive, and an instance stops only once they are written.

#include "SyncTestServer.h"

#include <QSemaphore>

#include <atomic>
#include <functional>

namespace nimbral::server::test {
namespace {

using nlohmann::json;

// Each job on the worker pool announces itself and then waits for a permit from the test.
struct Gate {
    std::atomic<int> entered{0};
    QSemaphore permits;
};

class DeferredAnswersTest : public ServerTest {
protected:
    ServerConfig gatedConfig() const {
        ServerConfig config = baseConfig();
        config.workerThreads = 2;
        config.beforeEachJob = [gate = _gate] {
            ++gate->entered;
            gate->permits.tryAcquire(1, 60'000);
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

NIMBRAL_FOR_EACH_BACKEND(DeferredAnswersTest);

}  // namespace
}  // namespace nimbral::server::test
