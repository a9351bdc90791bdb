// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/VaultRoutes.h"

#include "core/json/CompactJsonWriter.h"
#include "core/json/FormatException.h"
#include "core/json/JsonPullReader.h"
#include "server/AccountStore.h"
#include "server/ApiError.h"
#include "server/Database.h"
#include "server/JsonBody.h"
#include "server/MemberLimits.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"
#include "server/Tokens.h"
#include "server/WorkerPool.h"

namespace nimbral::server {

namespace {

using Method = HttpMethod;

// {"vault":{"version":N,"encryptedBlob":"..."}}, written directly: the blob may be hundreds of
// megabytes.
QByteArray vaultAnswer(const StoredVault& stored) {
    QByteArray raw;
    raw.reserve(stored.encryptedBlob.size() + stored.encryptedBlob.size() / 16 + 64);
    CompactJsonWriter writer(raw);
    writer.beginObject();
    writer.key("vault");
    writer.beginObject();
    writer.key("version");
    writer.integer(stored.version);
    writer.key("encryptedBlob");
    writer.textUtf8(stored.encryptedBlob);
    writer.endObject();
    writer.endObject();
    return raw;
}

QCoro::Task<Answer> latestVault(ServiceContext& context, RequestCopy request) {
    // Reading the blob out of the database and escaping it into the answer both take as long as
    // the vault is large: a worker does both, over its own connection.
    ThreadDatabases* databases = &context.workerDatabases;
    QCoro::Task<std::optional<QByteArray>> reading =
        context.workers.run([databases, history = context.config.vaultHistory,
                             userId = request.session->userId]() -> std::optional<QByteArray> {
            std::optional<StoredVault> stored =
                VaultStore(databases->here(), history).latest(userId);
            if (!stored) {
                return std::nullopt;
            }
            return vaultAnswer(*stored);
        });
    const std::optional<QByteArray> raw = co_await std::move(reading);
    Answer answer;
    if (raw) {
        answer.raw = *raw;
    } else {
        answer.body["vault"] = nullptr;
    }
    co_return answer;
}

Answer latestVaultVersion(const ServiceContext& context, const SessionInfo& caller) {
    Answer answer;
    const auto version = context.vaults.latestVersion(caller.userId);
    if (!version) {
        answer.body["vault"] = nullptr;
    } else {
        answer.body["vault"]["version"] = *version;
    }
    return answer;
}

// Whether text is one JSON object. Read, not kept: the ciphertext, nearly all of a bundle, is
// checked where it is instead of being copied into a document that is thrown away.
bool isJsonObject(const std::string& text) {
    try {
        JsonPullReader reader(QByteArrayView(text.data(), qsizetype(text.size())));
        reader.deferStrings("ciphertext", 4096);
        const bool object = reader.peek() == '{';
        reader.skipValue();
        reader.endDocument();
        return object;
    } catch (const FormatException&) {
        return false;
    }
}

// Reads and checks an upload; runs on the worker pool, so it touches nothing but its arguments.
VaultUpload readUpload(const QByteArray& rawBody, qint64 maxBlobBytes) {
    JsonBody body = JsonBody::parse(rawBody);
    VaultUpload upload;
    upload.baseVersion = body.integer("baseVersion");
    if (upload.baseVersion < 0) {
        throw ApiError::invalidRequest("The member \"baseVersion\" must not be negative.");
    }
    upload.blobNonce = body.text("blobNonce", limits::maxIdBytes);
    const QString givenHash = QString::fromStdString(body.text("blobHash", 128)).toLower();
    std::string blob = body.takeText("encryptedBlob", static_cast<std::size_t>(maxBlobBytes));
    upload.blobHash = sha256Hex(blob);
    if (givenHash.toStdString() != upload.blobHash) {
        throw ApiError(400, "BLOB_HASH_MISMATCH", "blobHash is not the SHA-256 of encryptedBlob.");
    }
    // Every device parses what it downloads: a blob that is not a JSON object would stop them all.
    if (!isJsonObject(blob)) {
        throw ApiError(400, "INVALID_BLOB", "encryptedBlob must be the bundle's JSON object.");
    }
    upload.encryptedBlob = QByteArray::fromStdString(blob);
    return upload;
}

// Reads, checks and stores an upload on a worker, over that thread's own connection: storing a
// whole vault takes as long as the vault is large. The version is exact all the same: once the
// blob's parts are written, the caller's session, the base and the new version are checked and
// added in one transaction, which SQLite runs alone among writers and PostgreSQL guards with the
// unique (user, version) key.
qint64 storeUpload(const QByteArray& rawBody, const SessionInfo& caller, const ServerConfig& config,
                   ThreadDatabases& databases) {
    const VaultUpload upload = readUpload(rawBody, config.maxBodyBytes);
    const Database& db = databases.here();
    const qint64 now = config.clock();
    // A revoke or a sign-out may have ended the session while the body was read.
    const auto admit = [&] {
        if (!AccountStore(db).sessionById(caller.sessionId, now)) {
            throw ApiError::unauthorized();
        }
    };
    const auto version =
        VaultStore(db, config.vaultHistory)
            .append(caller.userId, caller.deviceId, upload, now, admit, config.afterEachVaultPart);
    if (!version) {
        throw ApiError::versionConflict();
    }
    return *version;
}

QCoro::Task<Answer> uploadVault(ServiceContext& context, RequestCopy request) {
    QCoro::Task<qint64> storing =
        context.workers.run([body = std::move(request.body), caller = *request.session,
                             config = &context.config, databases = &context.workerDatabases] {
            return storeUpload(body, caller, *config, *databases);
        });
    const qint64 version = co_await std::move(storing);
    Answer answer;
    answer.status = 201;
    answer.body["vault"]["version"] = version;
    co_return answer;
}

}  // namespace

Routes vaultRoutes(ServiceContext& context) {
    ServiceContext* c = &context;
    return {
        {Method::Get, "/vault/latest", true, nullptr, BodySize::small,
         [c](RequestCopy request) { return latestVault(*c, std::move(request)); },
         LargeStep::wholeVault},
        {Method::Get, "/vault/latest-version", true,
         [c](Call& call) { return latestVaultVersion(*c, *call.session); }},
        {Method::Post, "/vault/versions", true, nullptr, BodySize::vault,
         [c](RequestCopy request) { return uploadVault(*c, std::move(request)); },
         LargeStep::wholeVault},
    };
}

}  // namespace nimbral::server
