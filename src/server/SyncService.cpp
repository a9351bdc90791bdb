/*
 * Carries out the API's account, device, vault and chat requests against the database.
 * authenticate() turns a bearer token into the SessionInfo that the request methods other than
 * connect() take as their caller; connect() works from an address and password and issues the
 * first token. Request values are checked before anything is stored, and refusals leave as
 * ApiError. Bus events go out after the write they announce, so a listener that looks up the data
 * finds the new state.
 */
#include "server/SyncService.h"

#include "server/ApiError.h"
#include "server/Database.h"
#include "server/EventBus.h"
#include "server/JsonBody.h"
#include "server/PasswordHasher.h"
#include "server/ServerConfig.h"
#include "server/Tokens.h"

#include <QRegularExpression>

#include <sodium.h>

namespace nimbral::server {

namespace {

// Size limits for members read through body.text(). maxEmailBytes and maxIdBytes also bound the
// values that arrive as QString arguments and not in a JSON body.
constexpr std::size_t maxEmailBytes = 320;
constexpr std::size_t maxPasswordBytes = 1024;
constexpr std::size_t maxNameBytes = 200;
constexpr std::size_t maxKeyBytes = 8192;
constexpr std::size_t maxIdBytes = 256;
constexpr std::size_t maxPayloadBytes = 1024 * 1024;
constexpr int minPasswordLength = 6;
// A device's last activity is written at most this often, not on every request.
constexpr qint64 lastSeenResolution = 60LL * 1'000'000;

struct Email {
    std::string text;  // trimmed, as given
    std::string key;   // lower-cased: one account per address whatever its case
};

Email parseEmail(const std::string& raw) {
    const QString text = QString::fromStdString(raw).trimmed();
    // Asks for exactly one @ with something on both sides and no white space: "a@b" passes, "@b",
    // "a@b@c" and "a b@c" do not. Trimming comes first, since outer blanks would fail the match.
    static const QRegularExpression shape(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    if (!shape.match(text).hasMatch()) {
        throw ApiError(400, "INVALID_EMAIL", "The e-mail address is not valid.");
    }
    return {text.toStdString(), text.toLower().toStdString()};
}

void checkNewPassword(const std::string& password) {
    // Counts code points, not bytes or UTF-16 units: three emoji outside the basic plane are 12
    // bytes and 6 UTF-16 units, but count as 3 and are refused.
    if (QString::fromStdString(password).toUcs4().size() < minPasswordLength) {
        throw ApiError(400, "PASSWORD_TOO_SHORT", "A sync password needs at least 6 characters.");
    }
}

bool isChatPublicKey(const std::string& text) {
    unsigned char key[crypto_box_PUBLICKEYBYTES];
    std::size_t length = 0;
    // Both conditions are needed: text that decodes to more than the buffer holds makes the call
    // fail, while a shorter key decodes well and is caught by the length. This variant expects
    // padding, so 32 bytes are 44 characters, the last one "=".
    return sodium_base642bin(key, sizeof key, text.data(), text.size(), nullptr, &length, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           length == sizeof key;
}

// Shared by listing and sending, so a message looks the same in both answers; the ordered type
// keeps the members in the order they are set here.
nlohmann::ordered_json messageJson(const MessageRecord& message) {
    nlohmann::ordered_json json;
    json["id"] = message.id;
    json["contactId"] = message.contactId;
    json["senderUserId"] = message.senderUserId;
    json["senderDeviceId"] = message.senderDeviceId;
    json["recipientUserId"] = message.recipientUserId;
    json["encryptedPayload"] = message.encryptedPayload;
    json["clientMessageId"] = message.clientMessageId;
    json["createdAt"] = isoUtc(message.createdAt);
    return json;
}

}  // namespace

SyncService::SyncService(const ServerConfig& config, const Database& db, EventBus& bus)
    : _config(config),
      _db(db),
      _bus(bus),
      _hasher(std::make_unique<PasswordHasher>(config.argon2OpsLimit, config.argon2MemLimit)),
      _accounts(db),
      _vaults(db, config.vaultHistory),
      _chats(db),
      _limiter(config.rateLimitBurst, config.rateLimitIntervalMicros, config.clock) {}

// Defined here because destroying the unique_ptr needs the complete PasswordHasher type, which
// this file includes.
SyncService::~SyncService() = default;

SessionInfo SyncService::authenticate(const QByteArray& authorization) const {
    const QByteArray header = authorization.trimmed();
    // "Bearer " takes 7 characters, so 8 is the least that leaves a token. The trimmed header
    // cannot end in a blank, so the token is not empty either. The upper bound turns away overlong
    // headers before the database is asked.
    if (header.size() < 8 || header.size() > 600 ||
        header.left(7).toLower() != QByteArrayLiteral("bearer ")) {
        throw ApiError::unauthorized();
    }
    const std::string token = header.mid(7).trimmed().toStdString();
    const qint64 now = _config.clock();
    const auto session = _accounts.sessionByToken(token, now);
    if (!session) {
        throw ApiError::unauthorized();
    }
    // With a last activity of 12:00:00, a request at 12:00:59 writes nothing and one at 12:01:00
    // does. The returned session still carries the earlier time.
    if (now - session->deviceLastSeenAt >= lastSeenResolution) {
        _accounts.touchDevice(session->deviceId, now);
    }
    return *session;
}

void SyncService::checkRateLimit(const std::string& action, const std::string& clientKey,
                                 const std::string& accountKey) {
    // Each action has its own two keys, such as "connect|address|..." and "connect|account|...",
    // so one client trying many accounts and many clients trying one account both run into a
    // limit. A result above zero means refusal.
    if (_limiter.acquire({action + "|address|" + clientKey, action + "|account|" + accountKey}) >
        0) {
        throw ApiError::rateLimited();
    }
}

Answer SyncService::sessionAnswer(const std::string& userId, const std::string& deviceId,
                                  const IssuedSession& session) const {
    Answer answer;
    answer.body["userId"] = userId;
    answer.body["deviceId"] = deviceId;
    answer.body["token"] = session.token;
    answer.body["expiresAt"] = isoUtc(session.expiresAt);
    return answer;
}

Answer SyncService::connect(const JsonBody& body, const std::string& clientKey) {
    const Email email = parseEmail(body.text("email", maxEmailBytes));
    const std::string password = body.text("authPassword", maxPasswordBytes);
    const std::string deviceName = body.text("deviceName", maxNameBytes);
    const std::string publicKey = body.text("publicKey", maxKeyBytes);
    const std::string encryptedVaultKey = body.text("encryptedVaultKey", maxKeyBytes);
    // Members are read first, so a malformed request fails without drawing on the limit. The limit
    // in turn comes before the lookup and the deliberately slow password hash. The lower-cased key
    // makes all spellings of an address share one allowance.
    checkRateLimit("connect", clientKey, email.key);

    const qint64 now = _config.clock();
    std::optional<UserRecord> user = _accounts.userByEmailKey(email.key);
    bool createdNow = false;
    if (!user) {
        // An unknown address creates the account with this password.
        checkNewPassword(password);
        UserRecord created{newId(), email.text, _hasher->hash(password), std::nullopt};
        // A false result means the address was taken between the lookup and this insert;
        // createdNow then stays false, which sends the request through the password check below.
        if (_accounts.insertUser(created, email.key, now)) {
            user = created;
            createdNow = true;
        } else {
            // Another instance created it a moment ago: check the password against that one.
            user = _accounts.userByEmailKey(email.key);
            // The insert was refused, yet the account cannot be found: there is nothing to check
            // the password against.
            if (!user) {
                throw ApiError::internal();
            }
        }
    }
    // A new account skips this, as its hash was just made from this very password and verifying it
    // would only repeat the slow work.
    if (!createdNow) {
        if (!_hasher->verify(user->passwordHash, password)) {
            throw ApiError::invalidCredentials(401);
        }
        // Limits raised since the hash was made: renew it while the password is at hand.
        if (_hasher->needsRehash(user->passwordHash)) {
            _accounts.setPasswordHash(user->id, _hasher->hash(password));
        }
    }

    // Device and session are stored together or not at all. The hashing is done by now, so the
    // transaction stays short. A new account was inserted earlier and remains if this part fails;
    // a retry then signs in to it with the same password.
    Transaction transaction(_db);
    const std::string deviceId =
        _accounts.insertDevice(user->id, deviceName, publicKey, encryptedVaultKey, now);
    const IssuedSession session =
        _accounts.createSession(user->id, deviceId, now, _config.tokenLifetimeMicros);
    transaction.commit();
    return sessionAnswer(user->id, deviceId, session);
}

Answer SyncService::refresh(const SessionInfo& caller) {
    const qint64 now = _config.clock();
    // One transaction covers ending the old session and creating the new one, so a failure in
    // between does not leave the device without a session.
    Transaction transaction(_db);
    _accounts.endSession(caller.sessionId);
    const IssuedSession session =
        _accounts.createSession(caller.userId, caller.deviceId, now, _config.tokenLifetimeMicros);
    transaction.commit();
    // Published after the commit: a hub that rechecked earlier could still find the old session
    // alive.
    _bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    return sessionAnswer(caller.userId, caller.deviceId, session);
}

Answer SyncService::changeSyncPassword(const SessionInfo& caller, const JsonBody& body) {
    const std::string password = body.text("authPassword", maxPasswordBytes);
    checkNewPassword(password);
    // Hashed before the transaction opens, so the database is not held up by the slow computation.
    const std::string hash = _hasher->hash(password);
    Transaction transaction(_db);
    _accounts.setPasswordHash(caller.userId, hash);
    // The caller's session survives; the user's other sessions end together with the password
    // change, in the same transaction.
    _accounts.endSessionsExcept(caller.userId, caller.sessionId);
    transaction.commit();
    _bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    return {};
}

Answer SyncService::devices(const SessionInfo& caller) const {
    Answer answer;
    answer.body["devices"] = nlohmann::ordered_json::array();
    for (const DeviceRecord& device : _accounts.devices(caller.userId)) {
        nlohmann::ordered_json json;
        json["id"] = device.id;
        json["name"] = device.name;
        json["current"] = device.id == caller.deviceId;
        json["createdAt"] = isoUtc(device.createdAt);
        json["lastSeenAt"] = isoUtc(device.lastSeenAt);
        // An active device gets an explicit null, so the member is present for each device.
        json["revokedAt"] = device.revokedAt ? nlohmann::ordered_json(isoUtc(*device.revokedAt))
                                             : nlohmann::ordered_json(nullptr);
        answer.body["devices"].push_back(std::move(json));
    }
    return answer;
}

Answer SyncService::revokeOtherDevices(const SessionInfo& caller, const JsonBody& body,
                                       const std::string& clientKey) {
    const std::string password = body.text("authPassword", maxPasswordBytes);
    // The account part of the limit is the user id here, not the address as in connect(), and it
    // is drawn on before the password is verified.
    checkRateLimit("revoke", clientKey, caller.userId);
    const auto user = _accounts.userById(caller.userId);
    // 403, not 401: a mistyped password must not make the client drop its own session.
    if (!user || !_hasher->verify(user->passwordHash, password)) {
        // An account that no longer exists gets the same answer as a wrong password.
        throw ApiError::invalidCredentials(403);
    }
    std::vector<std::string> ended;
    Transaction transaction(_db);
    const int revoked =
        _accounts.revokeOtherDevices(caller.userId, caller.deviceId, _config.clock(), ended);
    transaction.commit();
    _bus.publish({BusEvent::Kind::sessionsEnded, caller.userId});
    Answer answer;
    answer.body["revokedCount"] = revoked;
    return answer;
}

Answer SyncService::latestVault(const SessionInfo& caller) const {
    Answer answer;
    // The answer takes one of two forms: without a vault the JSON goes into body, otherwise the
    // finished text goes into raw and body stays unset.
    auto stored = _vaults.latest(caller.userId);
    if (!stored) {
        answer.body["vault"] = nullptr;
        return answer;
    }
    // {"vault":{"version":N,"encryptedBlob":"..."}}, written directly: the blob may be
    // hundreds of megabytes.
    answer.raw.reserve(stored->encryptedBlob.size() + stored->encryptedBlob.size() / 16 + 64);
    // The reservation above adds a sixteenth for escaped characters and 64 bytes for the wrapper:
    // a blob of 1600 bytes reserves 1600 + 100 + 64 = 1764. A blob with more escapes still fits,
    // as the array grows when needed.
    answer.raw.append("{\"vault\":{\"version\":");
    answer.raw.append(QByteArray::number(stored->version));
    answer.raw.append(",\"encryptedBlob\":");
    appendJsonString(answer.raw, stored->encryptedBlob);
    answer.raw.append("}}");
    return answer;
}

Answer SyncService::latestVaultVersion(const SessionInfo& caller) const {
    Answer answer;
    const auto version = _vaults.latestVersion(caller.userId);
    if (!version) {
        // Null stands in the same place as in latestVault(), so a client recognises a missing
        // vault in the same way from both.
        answer.body["vault"] = nullptr;
    } else {
        answer.body["vault"]["version"] = *version;
    }
    return answer;
}

Answer SyncService::uploadVault(const SessionInfo& caller, JsonBody& body) {
    VaultUpload upload;
    upload.baseVersion = body.integer("baseVersion");
    if (upload.baseVersion < 0) {
        throw ApiError::invalidRequest("The member \"baseVersion\" must not be negative.");
    }
    upload.blobNonce = body.text("blobNonce", maxIdBytes);
    // Lower-cased so that a client may send the hex digits in either case.
    const QString givenHash = QString::fromStdString(body.text("blobHash", 128)).toLower();
    std::string blob =
        body.takeText("encryptedBlob", static_cast<std::size_t>(_config.maxBodyBytes));
    // The stored hash is the one computed here; the client's value serves only for the comparison.
    upload.blobHash = sha256Hex(blob);
    if (givenHash.toStdString() != upload.blobHash) {
        throw ApiError(400, "BLOB_HASH_MISMATCH", "blobHash is not the SHA-256 of encryptedBlob.");
    }
    // Every device parses what it downloads: a blob that is not a JSON object would stop them all.
    const auto firstChar = blob.find_first_not_of(" \t\r\n");
    // The order matters: a blank blob has no first character to index, and the cheap look at it
    // spares a full parse of anything that is not an object. accept() alone would let "[1]"
    // through, the brace alone "{oops". It checks the syntax without building a document.
    if (firstChar == std::string::npos || blob[firstChar] != '{' || !nlohmann::json::accept(blob)) {
        throw ApiError(400, "INVALID_BLOB", "encryptedBlob must be the bundle's JSON object.");
    }
    upload.encryptedBlob = QByteArray::fromStdString(blob);
    // Assigning a fresh string gives the memory back, where clear() may keep it, so a large blob
    // is not held twice during the database write.
    blob = std::string();
    const auto version = _vaults.append(caller.userId, caller.deviceId, upload, _config.clock());
    if (!version) {
        throw ApiError::versionConflict();
    }
    Answer answer;
    answer.status = 201;
    answer.body["vault"]["version"] = *version;
    return answer;
}

Answer SyncService::findChatUser(const SessionInfo&, const QString& email) const {
    Answer answer;
    const QString trimmed = email.trimmed();
    std::optional<UserRecord> user;
    // A blank or overlong address is answered like an unknown one, without a query and without an
    // error. The length counts UTF-16 units here, as the address is still a QString.
    if (!trimmed.isEmpty() && trimmed.size() <= static_cast<qsizetype>(maxEmailBytes)) {
        user = _accounts.userByEmailKey(trimmed.toLower().toStdString());
    }
    if (!user) {
        answer.body["user"] = nullptr;
        return answer;
    }
    answer.body["user"]["email"] = user->email;
    // Three answers are possible: a null user, an e-mail address alone for an account that has
    // published no key, or both.
    if (user->chatPublicKey) {
        answer.body["user"]["publicKey"] = *user->chatPublicKey;
    }
    return answer;
}

Answer SyncService::publishChatIdentity(const SessionInfo& caller, const JsonBody& body) {
    const std::string publicKey = body.text("publicKey", maxKeyBytes);
    if (!isChatPublicKey(publicKey)) {
        throw ApiError(400, "INVALID_PUBLIC_KEY",
                       "publicKey must be the Base64 text of a 32-byte X25519 key.");
    }
    // The checked Base64 text is passed on as received, not the decoded bytes.
    _accounts.setChatPublicKey(caller.userId, publicKey);
    return {};
}

Answer SyncService::createChatContact(const SessionInfo& caller, const JsonBody& body) {
    const std::string email = body.text("email", maxEmailBytes);
    const std::string displayName = body.text("displayName", maxNameBytes);
    const QString key = QString::fromStdString(email).trimmed().toLower();
    // A blank address skips the query and ends in the same 404 as an unknown one.
    const auto peer = key.isEmpty() ? std::nullopt : _accounts.userByEmailKey(key.toStdString());
    if (!peer) {
        throw ApiError::notFound("USER_NOT_FOUND", "No account uses this e-mail address.");
    }
    // Compared by id after the lookup, which catches the caller's own address in any spelling.
    if (peer->id == caller.userId) {
        throw ApiError(400, "INVALID_CONTACT", "A contact must be another user.");
    }
    // The address passed on is the one in the peer's account, not the spelling typed by the
    // caller.
    const ContactView contact =
        _chats.addContact(caller.userId, peer->id, peer->email, displayName, _config.clock());
    Answer answer;
    answer.status = 201;
    auto& json = answer.body["contact"];
    json["id"] = contact.id;
    json["peerUserId"] = contact.peerUserId;
    json["peerEmail"] = contact.peerEmail;
    json["displayName"] = contact.displayName;
    json["status"] = contact.accepted ? "accepted" : "pending";
    json["createdAt"] = isoUtc(contact.createdAt);
    // Left out while the contact is pending, unlike revokedAt in devices(), which is then null.
    if (contact.acceptedAt) {
        json["acceptedAt"] = isoUtc(*contact.acceptedAt);
    }
    return answer;
}

Answer SyncService::listChatMessages(const SessionInfo& caller, const QString& contactId) const {
    const std::string id = contactId.toStdString();
    // messages() is given no user, so this is where membership is enforced. A contact of other
    // people and one that does not exist give the same 404.
    if (id.empty() || id.size() > maxIdBytes || !_chats.peerInContact(id, caller.userId)) {
        throw ApiError::notFound("CONTACT_NOT_FOUND", "No such contact.");
    }
    Answer answer;
    answer.body["messages"] = nlohmann::ordered_json::array();
    for (const MessageRecord& message : _chats.messages(id)) {
        answer.body["messages"].push_back(messageJson(message));
    }
    return answer;
}

Answer SyncService::sendChatMessage(const SessionInfo& caller, const JsonBody& body) {
    MessageRecord message;
    message.contactId = body.text("contactId", maxIdBytes);
    message.encryptedPayload = body.text("encryptedPayload", maxPayloadBytes);
    message.clientMessageId = body.text("clientMessageId", maxIdBytes);
    // The recipient comes from the contact and the sender from the session, so the body cannot
    // name either. A caller outside the contact gets no peer and is refused.
    const auto peer = _chats.peerInContact(message.contactId, caller.userId);
    if (!peer) {
        throw ApiError::notFound("CONTACT_NOT_FOUND", "No such contact.");
    }
    message.id = newId();
    message.senderUserId = caller.userId;
    message.senderDeviceId = caller.deviceId;
    message.recipientUserId = *peer;
    message.createdAt = _config.clock();
    _chats.insertMessage(message);
    // Sent after the insert, so a client that is notified can already fetch the message. The event
    // carries the recipient's id alone, not the content.
    _bus.publish({BusEvent::Kind::chatMessage, *peer});
    Answer answer;
    answer.status = 201;
    answer.body["message"] = messageJson(message);
    return answer;
}

void SyncService::purgeExpiredSessions() const {
    // Uses the clock that createSession() is also given, so expiry times and this cutoff are on
    // one scale.
    _accounts.deleteExpiredSessions(_config.clock());
}

}  // namespace nimbral::server
