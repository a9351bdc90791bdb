// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// nimbral-sync: the sync service for Nimbral vaults and chats.

#include "server/Database.h"
#include "server/Log.h"
#include "server/ServerConfig.h"
#include "server/SyncServer.h"
#include "server/UsersCommand.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <cstdio>

using namespace nimbral::server;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimbral-sync"));
    // Qt's own HTTP and WebSocket diagnostics may print request addresses with their query
    // strings (which carry tokens); this service logs its requests itself.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.httpserver*=false\nqt.websockets*=false"));

    const ConfigParseResult parsed =
        parseServerConfig(QCoreApplication::arguments(), QProcessEnvironment::systemEnvironment());
    if (!parsed.config) {
        std::fprintf(parsed.exitCode == 0 ? stdout : stderr, "%s\n",
                     parsed.message.toLocal8Bit().constData());
        return parsed.exitCode;
    }
    const ServerConfig& config = *parsed.config;
    if (!parsed.command.isEmpty()) {
        QTextStream in(stdin);
        QTextStream out(stdout);
        QTextStream err(stderr);
        return runUsersCommand(config, parsed.command, in, out, err);
    }
    try {
        SyncServer server(config);
        QString error;
        const quint16 port = server.listen(error);
        if (port == 0) {
            logLine(QStringLiteral("cannot listen on %1 port %2: %3")
                        .arg(config.listenAddress.toString())
                        .arg(config.port)
                        .arg(error));
            return 1;
        }
        const QString host = config.listenAddress.protocol() == QAbstractSocket::IPv6Protocol
                                 ? '[' + config.listenAddress.toString() + ']'
                                 : config.listenAddress.toString();
        logLine(
            QStringLiteral("nimbral-sync listening on http://%1:%2 (%3), registration %4")
                .arg(host)
                .arg(port)
                .arg(
                    config.usesPostgres() ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite"),
                    config.registrationOpen() ? QStringLiteral("open") : QStringLiteral("closed")));
        return QCoreApplication::exec();
    } catch (const DatabaseError& error) {
        logLine(QStringLiteral("cannot start: %1").arg(QString::fromStdString(error.what())));
        return 1;
    }
}
