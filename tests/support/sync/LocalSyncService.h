// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/sync/SyncServerAddress.h"
#include "server/ServerConfig.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace nimbral::server {
class SyncServer;
}

namespace nimbral::test {

// A real sync service for client tests, in this process: nimbral::server::SyncServer on
// 127.0.0.1 with a free port and an SQLite database in a temporary folder, both gone with the
// object. Its events run on the thread's event loop, so a test lets the loop run while it
// waits for the client (awaitTask in support/sync/AwaitTask.h does).
//
//     LocalSyncService service;
//     SyncEndpoint endpoint(service.address());
//     HttpSyncApi api(network, endpoint);
//     const SyncSession session = awaitTask(api.connect(...));
class LocalSyncService {
public:
    // Starts listening; throws std::runtime_error when the service cannot start. adjust may
    // change the configuration first (limits, the clock).
    explicit LocalSyncService(const std::function<void(server::ServerConfig&)>& adjust = {});
    ~LocalSyncService();
    LocalSyncService(const LocalSyncService&) = delete;
    LocalSyncService& operator=(const LocalSyncService&) = delete;

    quint16 port() const { return _port; }
    // http://127.0.0.1:PORT
    SyncServerAddress address() const;
    server::SyncServer& server() { return *_server; }

    // The configuration of a service under test over the given database (a file path or a
    // PostgreSQL URL): loopback, a free port, cheap Argon2id, rate limits no test reaches,
    // no request log.
    static server::ServerConfig testConfig(const QString& database);

private:
    QTemporaryDir _folder;
    std::unique_ptr<server::SyncServer> _server;
    quint16 _port = 0;
};

}  // namespace nimbral::test
