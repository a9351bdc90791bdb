// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/AuthRoutes.h"

#include "server/ApiError.h"
#include "server/ClientAddress.h"
#include "server/Credentials.h"
#include "server/Database.h"
#include "server/EventBus.h"
#include "server/JsonBody.h"
#include "server/MemberLimits.h"
#include "server/PasswordHasher.h"
#include "server/PasswordJobs.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"
#include "server/Tokens.h"

namespace nimbral::server {

namespace {

using Method = HttpMethod;
using namespace limits;

Answer sessionAnswer(const std::string& userId, const std::string& deviceId,
                     const IssuedSession& session) {
    Answer answer;
    answer.body["userId"] = userId;
    answer.body["deviceId"] = deviceId;
    answer.body["token"] = session.token;
    answer.body["expiresAt"] = isoUtc(session.expiresAt);
    return answer;
}

QCoro::Task<Answer> connect(ServiceContext& context, RequestCopy request) {
    // Counted before the body is even parsed: a flood of sign-ins costs one lookup each.
    context.checkRateLimit("connect", "address", request.clientKey);
    const JsonBody body = JsonBody::parse(request.body);
    const Email email = parseEmail(body.text("email", maxEmailBytes));
    const std::string password = body.text("authPassword", maxPasswordBytes);
    const std::string deviceName = body.text("deviceName", maxNameBytes);
    const std::string publicKey = body.text("publicKey", maxKeyBytes);
    const std::string encryptedVaultKey = body.text("encryptedVaultKey", maxKeyBytes);
    // Wrong passwords count per account and address, so that a stranger who keeps failing is
    // stopped there; and per account from anywhere as a growing delay, so that guesses spread
    // over many addresses slow down too. The delay holds the owner's new sign-ins back no longer
    // than its longest wait, and not at all from an address where the account signed in lately.
    std::vector<std::string> failures;
    for (const std::string& network : limitKeys(request.clientKey)) {
        failures.push_back("connect|failures|" + email.key + '|' + network);
    }
    if (const qint64 wait = context.limiter.wait(failures); wait > 0) {
        throw ApiError::rateLimited(wait);
    }
    const std::string signInPlace = email.key + '|' + request.clientKey;
    const bool knownPlace = context.knownSignIns.contains(signInPlace);
    // Counted before the password is checked (and taken back when it is right), so that
    // attempts sent together cannot pass while the first ones are still being checked.
    if (!knownPlace) {
        if (const qint64 wait = context.wrongPasswords.acquire(email.key); wait > 0) {
            throw ApiError::rateLimited(wait);
        }
    }

    std::optional<UserRecord> user = context.accounts.userByEmailKey(email.key);
    bool createdNow = false;
    if (!user && !context.config.registrationOpen()) {
        // As slow as a wrong password, so that the answer tells nothing about who has an account.
        QCoro::Task<bool> check = verifyOnPool(context, std::string(), password);
        co_await std::move(check);
        context.limiter.take(failures);
        throw ApiError::invalidCredentials(401);
    }
    if (!user) {
        // An unknown address creates the account with this password.
        checkNewPassword(password);
        QCoro::Task<std::string> hashing = hashOnPool(context, password);
        const std::string hash = co_await std::move(hashing);
        UserRecord created{newId(), email.text, hash, std::nullopt};
        if (context.accounts.insertUser(created, email.key, context.config.clock())) {
            user = created;
            createdNow = true;
        } else {
            // Another request or instance created it meanwhile: check the password against that.
            user = context.accounts.userByEmailKey(email.key);
            if (!user) {
                throw ApiError::internal();
            }
        }
    }
    if (!createdNow) {
        QCoro::Task<bool> check = verifyOnPool(context, user->passwordHash, password);
        const bool verified = co_await std::move(check);
        if (!verified) {
            context.limiter.take(failures);
            throw ApiError::invalidCredentials(401);
        }
        // Limits raised since the hash was made: renew it while the password is at hand.
        if (context.hasher->needsRehash(user->passwordHash)) {
            QCoro::Task<std::string> hashing = hashOnPool(context, password);
            const std::string renewed = co_await std::move(hashing);
            context.accounts.setPasswordHash(user->id, renewed);
        }
    }

    if (!knownPlace) {
        context.wrongPasswords.refund(email.key);
    }
    context.knownSignIns.insert(signInPlace);

    const qint64 now = context.config.clock();
    // The commit waits for the disk, and on SQLite for its one writer (a vault's parts): a
    // worker makes it over its own connection while the event loop serves everyone else.
    struct Issued {
        std::string deviceId;
        IssuedSession session;
    };
    QCoro::Task<Issued> storing = context.workers.write(
        [databases = &context.workerDatabases, userId = user->id, deviceName, publicKey,
         encryptedVaultKey, now, lifetime = context.config.tokenLifetimeMicros,
         signInEndsAt = now + context.config.sessionMaxAgeMicros] {
            const Database& db = databases->here();
            const AccountStore accounts(db);
            Transaction transaction(db);
            Issued issued;
            issued.deviceId =
                accounts.insertDevice(userId, deviceName, publicKey, encryptedVaultKey, now);
            issued.session =
                accounts.createSession(userId, issued.deviceId, now, lifetime, signInEndsAt);
            transaction.commit();
            return issued;
        });
    const Issued issued = co_await std::move(storing);
    co_return sessionAnswer(user->id, issued.deviceId, issued.session);
}

Answer refresh(ServiceContext& context, const SessionInfo& caller) {
    const qint64 now = context.config.clock();
    Transaction transaction(context.db);
    context.accounts.endSession(caller.sessionId);
    // A refresh renews the token, never the sign-in: the chain ends a fixed time after it.
    const IssuedSession session = context.accounts.createSession(
        caller.userId, caller.deviceId, now, context.config.tokenLifetimeMicros,
        caller.signInEndsAt > 0 ? caller.signInEndsAt : now + context.config.sessionMaxAgeMicros);
    transaction.commit();
    context.bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    return sessionAnswer(caller.userId, caller.deviceId, session);
}

// The device is deleted rather than marked revoked: a device that signs out holds nothing the
// account needs (a revoked one is kept only so that its owner sees it was shut out), and a tool
// that signs in for every run would otherwise add a device to the list each time.
Answer logout(ServiceContext& context, const SessionInfo& caller) {
    Transaction transaction(context.db);
    context.accounts.removeDevice(caller.userId, caller.deviceId);
    transaction.commit();
    // Its chat sockets close like those of any ended session.
    context.bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    return Answer();
}

QCoro::Task<Answer> changeSyncPassword(ServiceContext& context, RequestCopy request) {
    // Each change costs an Argon2id hash: limited like sign-in, before the body is read.
    context.checkRateLimit("sync-password", request.clientKey, request.session->userId);
    const JsonBody body = JsonBody::parse(request.body);
    const std::string password = body.text("authPassword", maxPasswordBytes);
    checkNewPassword(password);
    QCoro::Task<std::string> hashing = hashOnPool(context, password);
    const std::string hash = co_await std::move(hashing);
    // The session may have ended while the hash was made (a revoke, another change): only a
    // caller still signed in changes the password.
    const SessionInfo caller = context.authenticate(request.authorization);
    Transaction transaction(context.db);
    context.accounts.setPasswordHash(caller.userId, hash);
    context.accounts.endSessionsExcept(caller.userId, caller.sessionId);
    transaction.commit();
    context.bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    co_return Answer();
}

}  // namespace

Routes authRoutes(ServiceContext& context) {
    ServiceContext* c = &context;
    return {
        {Method::Post, "/auth/connect", false, nullptr, BodySize::small,
         [c](RequestCopy request) { return connect(*c, std::move(request)); }},
        {Method::Post, "/auth/refresh", true,
         [c](Call& call) { return refresh(*c, *call.session); }},
        {Method::Post, "/auth/logout", true, [c](Call& call) { return logout(*c, *call.session); }},
        {Method::Post, "/auth/sync-password", true, nullptr, BodySize::small,
         [c](RequestCopy request) { return changeSyncPassword(*c, std::move(request)); }},
    };
}

}  // namespace nimbral::server
