// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Routes.h"

namespace nimbral::server {

struct ServiceContext;

// Signing in: POST /auth/connect (a device joins an account, which an unknown address creates),
// POST /auth/refresh (a new session for the caller's), POST /auth/logout (the caller's device
// leaves the account) and POST /auth/sync-password (a new password, which ends the account's
// other sessions).
Routes authRoutes(ServiceContext& context);

}  // namespace nimbral::server
