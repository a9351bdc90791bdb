// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Routes.h"

namespace nimbral::server {

struct ServiceContext;

// GET /health, for load balancers and monitors: no session, no data. {"status":"ok"} while the
// database answers, else 503 {"status":"unavailable"}.
Routes healthRoutes(ServiceContext& context);

}  // namespace nimbral::server
