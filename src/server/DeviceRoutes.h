// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Routes.h"

namespace nimbral::server {

struct ServiceContext;

// The account's devices: GET /devices (the list, the caller's own marked current) and
// POST /devices/revoke-others (revokes every other device after the password is confirmed).
Routes deviceRoutes(ServiceContext& context);

}  // namespace nimbral::server
