// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "support/sync/LocalSyncService.h"

#include "server/SyncServer.h"

#include <stdexcept>

namespace nimbral::test {

server::ServerConfig LocalSyncService::testConfig(const QString& database) {
    server::ServerConfig config;
    config.listenAddress = QHostAddress(QHostAddress::LocalHost);
    config.port = 0;
    config.database = database;
    config.argon2OpsLimit = 1;
    config.argon2MemLimit = 8192;
    config.rateLimitBurst = 10'000;
    config.logRequests = false;
    return config;
}

LocalSyncService::LocalSyncService(const std::function<void(server::ServerConfig&)>& adjust) {
    if (!_folder.isValid()) {
        throw std::runtime_error("no temporary folder for the sync service's database");
    }
    server::ServerConfig config = testConfig(_folder.filePath(QStringLiteral("sync.sqlite3")));
    if (adjust) {
        adjust(config);
    }
    _server = std::make_unique<server::SyncServer>(config);
    QString error;
    _port = _server->listen(error);
    if (_port == 0) {
        throw std::runtime_error("the sync service did not start: " + error.toStdString());
    }
}

LocalSyncService::~LocalSyncService() = default;

SyncServerAddress LocalSyncService::address() const {
    return *SyncServerAddress::parse(QStringLiteral("http://127.0.0.1:%1").arg(_port));
}

}  // namespace nimbral::test
