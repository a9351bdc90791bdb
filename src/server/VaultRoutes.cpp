#include "server/VaultRoutes.h"

#include "core/json/BulkJsonParser.h"
#include "core/json/CompactJsonWriter.h"
#include "core/json/FormatException.h"
#include "server/ApiError.h"
#include "server/JsonBody.h"
#include "server/MemberLimits.h"
#include "server/ServerConfig.h"
#include "server/ServiceContext.h"
#include "server/Tokens.h"

namespace nimbral::server {

namespace {

using Method = QHttpServerRequest::Method;

Answer latestVault(const ServiceContext& context, const SessionInfo& caller) {
    Answer answer;
    auto stored = context.vaults.latest(caller.userId);
    if (!stored) {
        answer.body["vault"] = nullptr;
        return answer;
    }
    // {"vault":{"version":N,"encryptedBlob":"..."}}, written directly: the blob may be
    // hundreds of megabytes.
    answer.raw.reserve(stored->encryptedBlob.size() + stored->encryptedBlob.size() / 16 + 64);
    CompactJsonWriter writer(answer.raw);
    writer.beginObject();
    writer.key("vault");
    writer.beginObject();
    writer.key("version");
    writer.integer(stored->version);
    writer.key("encryptedBlob");
    writer.textUtf8(stored->encryptedBlob);
    writer.endObject();
    writer.endObject();
    return answer;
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

Answer uploadVault(const ServiceContext& context, const SessionInfo& caller, JsonBody& body) {
    VaultUpload upload;
    upload.baseVersion = body.integer("baseVersion");
    if (upload.baseVersion < 0) {
        throw ApiError::invalidRequest("The member \"baseVersion\" must not be negative.");
    }
    upload.blobNonce = body.text("blobNonce", limits::maxIdBytes);
    const QString givenHash = QString::fromStdString(body.text("blobHash", 128)).toLower();
    std::string blob =
        body.takeText("encryptedBlob", static_cast<std::size_t>(context.config.maxBodyBytes));
    upload.blobHash = sha256Hex(blob);
    if (givenHash.toStdString() != upload.blobHash) {
        throw ApiError(400, "BLOB_HASH_MISMATCH", "blobHash is not the SHA-256 of encryptedBlob.");
    }
    // Every device parses what it downloads: a blob that is not a JSON object would stop them all.
    bool blobIsObject = false;
    try {
        blobIsObject =
            BulkJsonParser::parse(QByteArrayView(blob.data(), qsizetype(blob.size()))).is_object();
    } catch (const FormatException&) {
    }
    if (!blobIsObject) {
        throw ApiError(400, "INVALID_BLOB", "encryptedBlob must be the bundle's JSON object.");
    }
    upload.encryptedBlob = QByteArray::fromStdString(blob);
    blob = std::string();
    const auto version =
        context.vaults.append(caller.userId, caller.deviceId, upload, context.config.clock());
    if (!version) {
        throw ApiError::versionConflict();
    }
    Answer answer;
    answer.status = 201;
    answer.body["vault"]["version"] = *version;
    return answer;
}

}  // namespace

Routes vaultRoutes(ServiceContext& context) {
    const ServiceContext* c = &context;
    return {
        {Method::Get, "/vault/latest", true,
         [c](Call& call) { return latestVault(*c, *call.session); }},
        {Method::Get, "/vault/latest-version", true,
         [c](Call& call) { return latestVaultVersion(*c, *call.session); }},
        {Method::Post, "/vault/versions", true,
         [c](Call& call) {
             JsonBody body = JsonBody::parse(call.request.body());
             return uploadVault(*c, *call.session, body);
         },
         BodySize::vault},
    };
}

}  // namespace nimbral::server
