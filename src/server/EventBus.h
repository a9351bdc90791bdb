// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

namespace nimbral::server {

class Database;
struct ServerConfig;

struct BusEvent {
    enum class Kind { chatMessage, sessionsEnded };
    Kind kind = Kind::chatMessage;
    std::string userId;  // the recipient, or the user whose sessions ended
};

// Carries what open chat sockets must hear about to every instance of the service, this one
// included: in process on SQLite, through LISTEN/NOTIFY on PostgreSQL.
class EventBus : public QObject {
    Q_OBJECT

public:
    static std::unique_ptr<EventBus> create(const ServerConfig& config);
    ~EventBus() override;

    virtual void publish(const BusEvent& event) = 0;

Q_SIGNALS:
    void received(const nimbral::server::BusEvent& event);

protected:
    EventBus() = default;
};

class LocalEventBus : public EventBus {
    Q_OBJECT

public:
    void publish(const BusEvent& event) override;
};

// Listens on its own connection, which also sends the notifications. A lost connection is
// opened again by a periodic check; what was sent meanwhile is lost, and the chat sockets' own
// periodic session check covers the ended sessions among it.
class PostgresEventBus : public EventBus {
    Q_OBJECT

public:
    explicit PostgresEventBus(const ServerConfig& config);
    ~PostgresEventBus() override;

    void publish(const BusEvent& event) override;

private:
    void connectListener();
    void checkListener();

    const ServerConfig& _config;
    std::unique_ptr<Database> _db;
    QTimer _check;
};

}  // namespace nimbral::server
