// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Steps that hold a whole vault in memory (reading one for GET /vault/latest, storing an upload)
// run only a few at once, however many connections ask, and the others wait their turn.

#include "SyncTestServer.h"

#include "server/SyncHttpServer.h"

#include <memory>
#include <vector>

namespace nimbral::server::test {
namespace {

class WholeVaultStepsTest : public ServerTest {};

TEST_P(WholeVaultStepsTest, OnlyAFewRunAtOnceAndTheOthersFollow) {
    ServerConfig config = baseConfig();
    // More threads than whole-vault steps may run: the pool is not what holds them back.
    config.workerThreads = 8;
    const auto gate = WorkerGate::installedIn(config);
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    ASSERT_EQ(upload(ann, 0, sampleBlob("vault")).status, 201);
    gate->closed = true;

    constexpr int asking = SyncHttpServer::maxWholeVaultSteps + 3;
    std::vector<std::unique_ptr<RawConnection>> downloads;
    for (int i = 0; i < asking; ++i) {
        downloads.push_back(std::make_unique<RawConnection>(port));
        downloads.back()->send("GET /vault/latest HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                               QByteArray::fromStdString(ann.token) + "\r\n\r\n");
    }
    ASSERT_TRUE(
        waitUntil([&] { return gate->entered.load() >= SyncHttpServer::maxWholeVaultSteps; }));
    // Other requests are answered meanwhile, and no further step has begun.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(http().get("/vault/latest-version", ann.token).status, 200);
    }
    EXPECT_EQ(gate->entered.load(), SyncHttpServer::maxWholeVaultSteps);

    gate->permits.release(asking);
    for (int i = 0; i < asking; ++i) {
        EXPECT_EQ(statusOf(downloads[std::size_t(i)]->readAnswer()), 200) << i;
    }
    EXPECT_EQ(gate->entered.load(), asking);
}

NIMBRAL_FOR_EACH_BACKEND(WholeVaultStepsTest);

}  // namespace
}  // namespace nimbral::server::test
