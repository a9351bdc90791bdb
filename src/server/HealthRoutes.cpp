// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/HealthRoutes.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/ServiceContext.h"

namespace nimbral::server {

namespace {

Answer health(const ServiceContext& context) {
    Answer answer;
    try {
        context.db.run("check the database", QStringLiteral("SELECT 1"));
        answer.body["status"] = "ok";
    } catch (const ApiError&) {
        answer.status = 503;
        answer.body["status"] = "unavailable";
    } catch (const DatabaseError&) {
        answer.status = 503;
        answer.body["status"] = "unavailable";
    }
    return answer;
}

}  // namespace

Routes healthRoutes(ServiceContext& context) {
    ServiceContext* c = &context;
    return {
        {HttpMethod::Get, "/health", false, [c](Call&) { return health(*c); }},
    };
}

}  // namespace nimbral::server
