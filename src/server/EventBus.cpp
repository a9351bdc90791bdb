// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/EventBus.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/FormatException.h"
#include "server/ApiError.h"
#include "server/Database.h"
#include "server/Log.h"
#include "server/ServerConfig.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <nlohmann/json.hpp>

namespace nimbral::server {

namespace {

const QString channel = QStringLiteral("nimbral_sync_events");

std::string encode(const BusEvent& event) {
    nlohmann::ordered_json json;
    json["type"] = event.kind == BusEvent::Kind::chatMessage ? "chat_message" : "sessions_ended";
    json["userId"] = event.userId;
    return json.dump();
}

std::optional<BusEvent> decode(const QByteArray& payload) {
    // Whatever reaches the channel is read like any outside input: the bounded reader.
    Json json;
    try {
        json = BulkJsonParser::parse(QByteArrayView(payload));
    } catch (const FormatException&) {
        return std::nullopt;
    }
    if (!json.is_object() || !json.contains("type") || !json["type"].is_string() ||
        !json.contains("userId") || !json["userId"].is_string()) {
        return std::nullopt;
    }
    BusEvent event;
    const auto& type = json["type"].get_ref<const std::string&>();
    if (type == "chat_message") {
        event.kind = BusEvent::Kind::chatMessage;
    } else if (type == "sessions_ended") {
        event.kind = BusEvent::Kind::sessionsEnded;
    } else {
        return std::nullopt;
    }
    event.userId = json["userId"].get<std::string>();
    return event;
}

}  // namespace

EventBus::~EventBus() = default;

std::unique_ptr<EventBus> EventBus::create(const ServerConfig& config) {
    if (config.usesPostgres()) {
        return std::make_unique<PostgresEventBus>(config);
    }
    return std::make_unique<LocalEventBus>();
}

void LocalEventBus::publish(const BusEvent& event) {
    Q_EMIT received(event);
}

PostgresEventBus::PostgresEventBus(const ServerConfig& config) : _config(config) {
    connectListener();
    if (!_db) {
        throw DatabaseError("Cannot listen for notifications on PostgreSQL.");
    }
    _check.setInterval(config.sessionCheckIntervalMs);
    QObject::connect(&_check, &QTimer::timeout, this, &PostgresEventBus::checkListener);
    _check.start();
}

PostgresEventBus::~PostgresEventBus() = default;

void PostgresEventBus::connectListener() {
    _db.reset();
    try {
        auto db = Database::open(_config, QStringLiteral("events"));
        QSqlDriver* driver = db->handle().driver();
        if (!driver->subscribeToNotification(channel)) {
            return;
        }
        QObject::connect(
            driver, &QSqlDriver::notification, this,
            [this](const QString& name, QSqlDriver::NotificationSource, const QVariant& payload) {
                if (name != channel) {
                    return;
                }
                if (const auto event = decode(payload.toString().toUtf8())) {
                    Q_EMIT received(*event);
                }
            });
        _db = std::move(db);
    } catch (const DatabaseError&) {
        logLine(QStringLiteral("cannot listen for notifications on PostgreSQL; retrying"));
    }
}

void PostgresEventBus::checkListener() {
    if (_db) {
        // A plain query, not Database::run: a connection opened anew underneath would have
        // lost its LISTEN.
        QSqlQuery probe(_db->handle());
        if (probe.exec(QStringLiteral("SELECT 1"))) {
            return;
        }
        logLine(QStringLiteral("lost the PostgreSQL notification connection; reconnecting"));
    }
    connectListener();
}

void PostgresEventBus::publish(const BusEvent& event) {
    const auto notify = [this, &event] {
        QSqlQuery query(_db->handle());
        return query.prepare(QStringLiteral("SELECT pg_notify(?, ?)")) &&
               (query.addBindValue(channel),
                query.addBindValue(QString::fromStdString(encode(event))), query.exec());
    };
    if (_db && notify()) {
        return;
    }
    connectListener();
    if (!_db || !notify()) {
        logLine(QStringLiteral("cannot send a PostgreSQL notification"));
    }
}

}  // namespace nimbral::server
