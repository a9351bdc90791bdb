// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Clients that ask faster than they take their answers, spoken over raw sockets: a connection's
// answers wait in a short line, and its next request is not read until the front one is taken.

#include "SyncTestServer.h"

#include <atomic>
#include <memory>

namespace nimbral::server::test {
namespace {

class QueuedAnswersTest : public ServerTest {};

TEST_P(QueuedAnswersTest, PipelinedRequestsWhoseAnswersAreNotReadStopBeingRead) {
    ServerConfig config = baseConfig();
    // Each GET /vault/latest reads its vault in one job on the worker pool.
    auto jobs = std::make_shared<std::atomic<int>>(0);
    config.beforeEachJob = [jobs] { ++*jobs; };
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    // Far more than the sockets between the two ends hold.
    const std::string blob = sampleBlob("large", 8 * 1024 * 1024);
    ASSERT_EQ(upload(ann, 0, blob).status, 201);
    jobs->store(0);

    // A client that asks for the vault twenty times on one connection and reads nothing.
    RawConnection greedy(port);
    greedy.socket().setReadBufferSize(64 * 1024);
    greedy.socket().setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    const QByteArray request = "GET /vault/latest HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               QByteArray::fromStdString(ann.token) + "\r\n\r\n";
    constexpr int asked = 20;
    greedy.send(request.repeated(asked));
    ASSERT_TRUE(waitUntil([&] { return jobs->load() >= 2; }));

    // The service goes on serving others meanwhile ...
    for (int i = 0; i < 3; ++i) {
        const Reply version = http().get("/vault/latest-version", ann.token);
        EXPECT_EQ(version.status, 200) << i;
    }
    // ... and has read no more of the client's requests than its line of answers holds.
    EXPECT_EQ(jobs->load(), 2);

    // Once the client reads, every request is answered, in order and whole.
    greedy.socket().setReadBufferSize(0);
    for (int i = 0; i < asked; ++i) {
        const QByteArray answer = greedy.readAnswer();
        ASSERT_EQ(statusOf(answer), 200) << i;
        ASSERT_GT(answer.size(), qsizetype(blob.size())) << i;
    }
    EXPECT_EQ(jobs->load(), asked);
}

NIMBRAL_FOR_EACH_BACKEND(QueuedAnswersTest);

}  // namespace
}  // namespace nimbral::server::test
