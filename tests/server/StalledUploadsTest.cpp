// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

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
    // Room for the five and a small one more, not for a sixth of their size.
    config.uploadBudgetBytes = stalled * declared + declared / 2;
    const quint16 port = start(config);
    // A large upload at a time per session: each stalled one is another device's.
    std::vector<Account> devices;
    for (int i = 0; i <= stalled; ++i) {
        devices.push_back(connect("ann@example.org", "sync-pass-1", "Device " + std::to_string(i)));
    }
    const Account& ann = devices.back();
    const auto headOf = [&](const Account& device) {
        return "POST /vault/versions HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
               QByteArray::fromStdString(device.token) +
               "\r\nContent-Length: " + QByteArray::number(declared) + "\r\n\r\n";
    };
    const QByteArray part(MiB, 'A');
    const qint64 before = anonymousResidentBytes();
    ASSERT_GT(before, 0);

    // Each sends its head and 24 MiB of its 40 MiB, then nothing more.
    std::vector<std::unique_ptr<RawConnection>> uploads;
    for (int i = 0; i < stalled; ++i) {
        uploads.push_back(std::make_unique<RawConnection>(port));
        RawConnection& upload = *uploads.back();
        upload.send(headOf(devices[std::size_t(i)]) + R"({"baseVersion":0,"encryptedBlob":")");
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

    // A sixth upload of that size does not fit the budget, and a session's second upload is
    // refused whatever its size.
    for (const auto& [name, request] : {std::pair{"over the budget", headOf(ann)},
                                        std::pair{"a second of one session", [&] {
                                                      QByteArray second = headOf(devices.front());
                                                      return second.replace(
                                                          QByteArray::number(declared),
                                                          QByteArray::number(2 * MiB));
                                                  }()}}) {
        RawConnection refused(port);
        refused.send(request);
        const QByteArray answer = refused.readAnswer();
        EXPECT_EQ(statusOf(answer), 503) << name << ": " << answer.toStdString();
        EXPECT_TRUE(answer.contains(R"("error":"UPLOADS_BUSY")")) << name;
        EXPECT_TRUE(refused.waitForClose()) << name;
    }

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
