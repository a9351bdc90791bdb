// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Routes.h"

namespace nimbral::server {

struct ServiceContext;

// Chats between accounts: GET /chat/users (an account by e-mail, with its public key),
// POST /chat/identity (the caller's public key), POST /chat/contacts, GET and POST
// /chat/messages, and GET /chat/ws, which only answers a request that is no WebSocket upgrade.
Routes chatRoutes(ServiceContext& context);

}  // namespace nimbral::server
