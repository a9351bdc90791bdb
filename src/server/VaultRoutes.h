// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/Routes.h"

namespace nimbral::server {

struct ServiceContext;

// The account's encrypted vault: GET /vault/latest (the newest version with its blob),
// GET /vault/latest-version (its number only) and POST /vault/versions (an upload on top of the
// version it was based on).
Routes vaultRoutes(ServiceContext& context);

}  // namespace nimbral::server
