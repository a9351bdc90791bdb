// Large uploads that stop halfway, spoken over raw sockets: what has arrived of them waits in
// files, not in the service's memory, and uploads beyond the service's budget are refused.

#include "SyncTestServer.h"

#include <QFile>

#include <memory>
#include <vector>

namespace nimbral::server::test {
namespace {

class StalledUploadsTest : public ServerTest {};

// The process's anonymous resident memory (the heap, not files or their mappings), in bytes.
qint64 anonymousResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("RssAnon:")) {
            return line.mid(8).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return -1;
}

TEST_P(StalledUploadsTest, WhatArrivedOfStalledUploadsIsNotHeldAndTheBudgetRefusesBeyondIt) {
    constexpr qint64 MiB = 1024 * 1024;
    constexpr qint64 declared = 40 * MiB;
    constexpr int sentMiB = 24;
    constexpr int stalled = 5;
    ServerConfig config = baseConfig();
    config.maxBodyBytes = 64 * MiB;
    config.uploadBudgetBytes = stalled * declared;
    const quint16 port = start(config);
    const Account ann = connect("ann@example.org");
    const QByteArray head = "POST /vault/versions HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                            QByteArray::fromStdString(ann.token) +
                            "\r\nContent-Length: " + QByteArray::number(declared) + "\r\n\r\n";
    const QByteArray part(MiB, 'A');
    const qint64 before = anonymousResidentBytes();
    ASSERT_GT(before, 0);

    // Each sends its head and 24 MiB of its 40 MiB, then nothing more.
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (int i = 0; i < stalled; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(port));
        RawConnection& upload = *uploads.back();
        upload.send(head + R"({"baseVersion":0,"encryptedBlob":")");
        for (int sent = 0; sent < sentMiB; ++sent) {
            upload.send(part);
            ASSERT_TRUE(waitUntil([&] { return upload.socket().bytesToWrite() == 0; })) << i;
        }
    }
    // The service has taken what the sockets could not hold; it still answers others.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(http().get("/vault/latest-version", ann.token).status, 200);
    }
    const qint64 grown = anonymousResidentBytes() - before;
    EXPECT_LT(grown, 32 * MiB) << grown / MiB << " MiB for " << stalled * sentMiB << " MiB sent";

    // A sixth upload of that size does not fit the budget.
    RawConnection sixth(port);
    sixth.send(head);
    const QByteArray refused = sixth.readAnswer();
    EXPECT_EQ(statusOf(refused), 503) << refused.toStdString();
    EXPECT_TRUE(refused.contains(R"("error":"UPLOADS_BUSY")")) << refused.toStdString();
    EXPECT_TRUE(sixth.waitForClose());

    // Once the stalled ones are gone, their share is free again.
    uploads.clear();
    const std::string blob = sampleBlob("after", 2 * MiB);
    int status = 0;
    EXPECT_TRUE(waitUntil([&] {
        status = upload(ann, 0, blob).status;
        return status == 201;
    })) << status;
}

NIMBRAL_FOR_EACH_BACKEND(StalledUploadsTest);

}  // namespace
}  // namespace nimbral::server::test
