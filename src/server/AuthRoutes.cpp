#include "server/AuthRoutes.h"

#include "server/ApiError.h"
#include "server/Credentials.h"
#include "server/Database.h"
#include "server/EventBus.h"
#include "server/JsonBody.h"
#include "server/MemberLimits.h"
#include "server/PasswordHasher.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"
#include "server/Tokens.h"

namespace nimbral::server {

namespace {

using Method = QHttpServerRequest::Method;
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

Answer connect(ServiceContext& context, const QByteArray& rawBody, const std::string& clientKey) {
    // Counted before the body is even parsed: a flood of sign-ins costs one lookup each.
    context.checkRateLimit("connect", "address", clientKey);
    const JsonBody body = JsonBody::parse(rawBody);
    const Email email = parseEmail(body.text("email", maxEmailBytes));
    const std::string password = body.text("authPassword", maxPasswordBytes);
    const std::string deviceName = body.text("deviceName", maxNameBytes);
    const std::string publicKey = body.text("publicKey", maxKeyBytes);
    const std::string encryptedVaultKey = body.text("encryptedVaultKey", maxKeyBytes);
    // Wrong passwords count per account and address: a stranger who keeps failing locks out
    // only himself, and the owner signs in from anywhere else.
    const std::vector<std::string> failures = {"connect|failures|" + email.key + '|' + clientKey};
    if (context.limiter.wait(failures) > 0) {
        throw ApiError::rateLimited();
    }

    const qint64 now = context.config.clock();
    std::optional<UserRecord> user = context.accounts.userByEmailKey(email.key);
    bool createdNow = false;
    if (!user && !context.config.registrationOpen()) {
        // As slow as a wrong password, so that the answer tells nothing about who has an account.
        context.hasher->verify(context.hasher->dummyHash(), password);
        context.limiter.take(failures);
        throw ApiError::invalidCredentials(401);
    }
    if (!user) {
        // An unknown address creates the account with this password.
        checkNewPassword(password);
        UserRecord created{newId(), email.text, context.hasher->hash(password), std::nullopt};
        if (context.accounts.insertUser(created, email.key, now)) {
            user = created;
            createdNow = true;
        } else {
            // Another instance created it a moment ago: check the password against that one.
            user = context.accounts.userByEmailKey(email.key);
            if (!user) {
                throw ApiError::internal();
            }
        }
    }
    if (!createdNow) {
        if (!context.hasher->verify(user->passwordHash, password)) {
            context.limiter.take(failures);
            throw ApiError::invalidCredentials(401);
        }
        // Limits raised since the hash was made: renew it while the password is at hand.
        if (context.hasher->needsRehash(user->passwordHash)) {
            context.accounts.setPasswordHash(user->id, context.hasher->hash(password));
        }
    }

    Transaction transaction(context.db);
    const std::string deviceId =
        context.accounts.insertDevice(user->id, deviceName, publicKey, encryptedVaultKey, now);
    const IssuedSession session =
        context.accounts.createSession(user->id, deviceId, now, context.config.tokenLifetimeMicros,
                                       now + context.config.sessionMaxAgeMicros);
    transaction.commit();
    return sessionAnswer(user->id, deviceId, session);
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

Answer changeSyncPassword(ServiceContext& context, const SessionInfo& caller,
                          const QByteArray& rawBody, const std::string& clientKey) {
    // Each change costs an Argon2id hash: limited like sign-in, before the body is read.
    context.checkRateLimit("sync-password", clientKey, caller.userId);
    const JsonBody body = JsonBody::parse(rawBody);
    const std::string password = body.text("authPassword", maxPasswordBytes);
    checkNewPassword(password);
    const std::string hash = context.hasher->hash(password);
    Transaction transaction(context.db);
    context.accounts.setPasswordHash(caller.userId, hash);
    context.accounts.endSessionsExcept(caller.userId, caller.sessionId);
    transaction.commit();
    context.bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    return {};
}

}  // namespace

Routes authRoutes(ServiceContext& context) {
    ServiceContext* c = &context;
    return {
        {Method::Post, "/auth/connect", false,
         [c](Call& call) {
             return connect(*c, call.request.body(),
                            clientKey(call.request, c->config.trustedProxies));
         }},
        {Method::Post, "/auth/refresh", true,
         [c](Call& call) { return refresh(*c, *call.session); }},
        {Method::Post, "/auth/sync-password", true,
         [c](Call& call) {
             return changeSyncPassword(*c, *call.session, call.request.body(),
                                       clientKey(call.request, c->config.trustedProxies));
         }},
    };
}

}  // namespace nimbral::server
