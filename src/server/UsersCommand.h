// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>
#include <QTextStream>

namespace nimbral::server {

struct ServerConfig;

// The administrator's commands on the service's database, for a service with closed
// registration:
//   users add EMAIL            creates an account; its sync password is the first line of `in`
//   users set-password EMAIL   gives the account the password on the first line of `in` and ends
//                              all its sessions (its devices sign in again with it)
//   users list                 one line per account: e-mail, creation time (UTC), devices
//   users remove EMAIL         deletes the account with its devices, sessions, vaults and chats
// Returns the process's exit code; messages go to `err`, listings to `out`. Passwords are never
// written anywhere.
int runUsersCommand(const ServerConfig& config, const QStringList& arguments, QTextStream& in,
                    QTextStream& out, QTextStream& err);

}  // namespace nimbral::server
