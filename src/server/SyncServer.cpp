// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/SyncServer.h"

#include "server/ApiError.h"
#include "server/AuthRoutes.h"
#include "server/ChatRoutes.h"
#include "server/ChatSocketHub.h"
#include "server/Database.h"
#include "server/DeviceRoutes.h"
#include "server/EventBus.h"
#include "server/HealthRoutes.h"
#include "server/Migrations.h"
#include "server/ServiceContext.h"
#include "server/SyncHttpServer.h"
#include "server/Tokens.h"
#include "server/VaultRoutes.h"

#include <iterator>

namespace nimbral::server {

SyncServer::SyncServer(ServerConfig config) : _config(std::move(config)) {
    if (!initSodium()) {
        throw DatabaseError("libsodium cannot be initialised.");
    }
    _db = Database::open(_config, QStringLiteral("main"));
    migrate(*_db);
    _bus = EventBus::create(_config);
    _context = std::make_unique<ServiceContext>(_config, *_db, *_bus);
    ChatSocketHub::Settings sockets;
    sockets.checkIntervalMs = _config.sessionCheckIntervalMs;
    sockets.pongTimeoutMs = _config.pongTimeoutMs;
    sockets.maxSocketsPerSession = _config.maxSocketsPerSession;
    sockets.logRequests = _config.logRequests;
    _hub = std::make_unique<ChatSocketHub>(_context->accounts, _config.clock, sockets);
    Routes routes;
    for (Routes area : {authRoutes(*_context), deviceRoutes(*_context), vaultRoutes(*_context),
                        chatRoutes(*_context), healthRoutes(*_context)}) {
        routes.insert(routes.end(), std::make_move_iterator(area.begin()),
                      std::make_move_iterator(area.end()));
    }
    _http = std::make_unique<SyncHttpServer>(_config, *_context, std::move(routes), *_hub);

    ChatSocketHub* hub = _hub.get();
    QObject::connect(_bus.get(), &EventBus::received, hub, [hub](const BusEvent& event) {
        if (event.kind == BusEvent::Kind::chatMessage) {
            hub->notifyChatMessage(event.userId);
        } else {
            hub->recheckUser(event.userId);
        }
    });

    // Parts of a vault whose upload was cut short by a stop; an hour is far longer than any
    // upload takes, also one in progress on another instance.
    const auto dropUnfinishedBlobs = [this] {
        _context->vaults.dropUnfinishedBlobs(_config.clock() - 3600LL * 1'000'000);
    };
    try {
        dropUnfinishedBlobs();
    } catch (const ApiError&) {
        // Logged by the database layer; housekeeping tries again.
    }
    _housekeeping.setInterval(3600 * 1000);
    QObject::connect(&_housekeeping, &QTimer::timeout, this, [this, dropUnfinishedBlobs] {
        try {
            _context->accounts.deleteExpiredSessions(_config.clock());
            dropUnfinishedBlobs();
        } catch (const ApiError&) {
            // Logged by the database layer; the next round tries again.
        }
    });
    _housekeeping.start();
}

SyncServer::~SyncServer() {
    // Answers waiting for the worker pool use the stores: they finish before anything goes.
    if (_http) {
        _http->finishDeferredAnswers();
    }
}

quint16 SyncServer::listen(QString& error) {
    return _http->listen(error);
}

}  // namespace nimbral::server
