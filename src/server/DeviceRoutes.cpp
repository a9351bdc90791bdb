// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/DeviceRoutes.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/EventBus.h"
#include "server/JsonBody.h"
#include "server/MemberLimits.h"
#include "server/PasswordJobs.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"

namespace nimbral::server {

namespace {

using Method = HttpMethod;

Answer devices(const ServiceContext& context, const SessionInfo& caller) {
    Answer answer;
    answer.body["devices"] = nlohmann::ordered_json::array();
    for (const DeviceRecord& device : context.accounts.devices(caller.userId)) {
        nlohmann::ordered_json json;
        json["id"] = device.id;
        json["name"] = device.name;
        json["current"] = device.id == caller.deviceId;
        json["createdAt"] = isoUtc(device.createdAt);
        json["lastSeenAt"] = isoUtc(device.lastSeenAt);
        json["revokedAt"] = device.revokedAt ? nlohmann::ordered_json(isoUtc(*device.revokedAt))
                                             : nlohmann::ordered_json(nullptr);
        answer.body["devices"].push_back(std::move(json));
    }
    return answer;
}

QCoro::Task<Answer> revokeOtherDevices(ServiceContext& context, RequestCopy request) {
    const JsonBody body = JsonBody::parse(request.body);
    const std::string password = body.text("authPassword", limits::maxPasswordBytes);
    context.checkRateLimit("revoke", request.clientKey, request.session->userId);
    const auto user = context.accounts.userById(request.session->userId);
    QCoro::Task<bool> check =
        verifyOnPool(context, user ? user->passwordHash : std::string(), password);
    const bool verified = co_await std::move(check);
    // 403, not 401: a mistyped password must not make the client drop its own session.
    if (!user || !verified) {
        throw ApiError::invalidCredentials(403);
    }
    // The session may have ended while the password was checked.
    const SessionInfo caller = context.authenticate(request.authorization);
    std::vector<std::string> ended;
    Transaction transaction(context.db);
    const int revoked = context.accounts.revokeOtherDevices(caller.userId, caller.deviceId,
                                                            context.config.clock(), ended);
    transaction.commit();
    context.bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    Answer answer;
    answer.body["revokedCount"] = revoked;
    co_return answer;
}

}  // namespace

Routes deviceRoutes(ServiceContext& context) {
    ServiceContext* c = &context;
    return {
        {Method::Get, "/devices", true, [c](Call& call) { return devices(*c, *call.session); }},
        {Method::Post, "/devices/revoke-others", true, nullptr, BodySize::small,
         [c](RequestCopy request) { return revokeOtherDevices(*c, std::move(request)); }},
    };
}

}  // namespace nimbral::server
