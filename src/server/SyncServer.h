// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/ServerConfig.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace nimbral::server {

class ChatSocketHub;
class Database;
class EventBus;
class SyncHttpServer;
struct ServiceContext;

// One instance of the service: database, notification bus, what the API's areas share, HTTP
// API and chat sockets.
class SyncServer : public QObject {
public:
    // Opens and migrates the database; throws DatabaseError with a message fit for the operator.
    explicit SyncServer(ServerConfig config);
    ~SyncServer() override;

    // Starts listening; returns the port, or 0 with `error` set.
    quint16 listen(QString& error);

    const ServerConfig& config() const { return _config; }
    ChatSocketHub& hub() { return *_hub; }

private:
    ServerConfig _config;
    std::unique_ptr<Database> _db;
    std::unique_ptr<EventBus> _bus;
    std::unique_ptr<ServiceContext> _context;
    std::unique_ptr<ChatSocketHub> _hub;
    std::unique_ptr<SyncHttpServer> _http;
    QTimer _housekeeping;
};

}  // namespace nimbral::server
