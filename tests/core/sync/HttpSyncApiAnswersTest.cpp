// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What the client sends and how it reads answers that a real service does not give: against a
// scripted responder on a loopback port.

#include "ScriptedHttpResponder.h"
#include "SyncApiCalls.h"
#include "core/json/Json.h"
#include "core/sync/HttpSyncApi.h"
#include "core/sync/SyncApiException.h"
#include "core/sync/SyncEndpoint.h"
#include "support/sync/AwaitTask.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace nimbral {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::ScriptedHttpResponder;

const QByteArray kSessionAnswer =
    R"({"userId":"u-1","deviceId":"d-1","token":"t-new","expiresAt":"2025-07-01T10:00:00.5Z"})";

std::string bundleAnswer(qint64 version) {
    const QByteArray text = test::callBundle().toJsonText();
    return Json{{"vault", {{"version", version}, {"encryptedBlob", text.toStdString()}}}}.dump();
}

// One call and the one answer it gets; expected is what outcomeOf gives.
struct OutcomeCase {
    const char* call;
    int status;
    QByteArray body;
    std::string expected;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.call << " answered " << c.status << ' ' << c.body.left(80).toStdString();
}

class HttpSyncApiAnswersTest : public ::testing::Test {
protected:
    QString outcome(const char* call) {
        return test::outcomeOf(api, test::syncApiCall(call), session);
    }
    void answer(int status, const QByteArray& body) {
        responder.enqueue(ScriptedHttpResponder::reply(status, body));
    }
    // Each case makes exactly one request: no redirect is followed, no call is repeated.
    void expectOutcomes(const std::vector<OutcomeCase>& cases,
                        const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        for (const OutcomeCase& c : cases) {
            const qsizetype before = responder.requests().size();
            responder.enqueue(
                ScriptedHttpResponder::reply(c.status, c.body, "application/json", headers));
            EXPECT_EQ(outcome(c.call).toStdString(), c.expected) << ::testing::PrintToString(c);
            EXPECT_EQ(responder.requests().size(), before + 1) << ::testing::PrintToString(c);
        }
    }
    Json lastRequestBody() const {
        return Json::parse(responder.requests().last().body.toStdString());
    }

    ScriptedHttpResponder responder;
    QNetworkAccessManager network;
    SyncEndpoint endpoint{responder.address()};
    // The device list's stand-in for a missing time.
    const Timestamp now = Timestamp::parse(std::string_view("2025-06-01T12:00:00.000001"));
    HttpSyncApi api{network, endpoint,
                    HttpSyncApi::Limits{.responseHead = 300ms, .responseBody = 300ms},
                    [this] { return now; }};
    const SyncSession session{
        .userId = QStringLiteral("u-1"),
        .deviceId = QStringLiteral("d-1"),
        .token = QStringLiteral("t-1"),
        .expiresAt = Timestamp::parse(std::string_view("2025-07-01T00:00:00Z")),
        .vaultVersion = 5,
    };
};

struct SentCase {
    const char* call;
    const char* method;
    const char* target;
    // The body as sent; nullptr for the upload, which is checked on its own.
    const char* body;
};

TEST_F(HttpSyncApiAnswersTest, RequestsCarryMethodPathHeadersInOrderAndBody) {
    const SentCase cases[] = {
        {"refreshSession", "POST", "/auth/refresh", ""},
        {"changeSyncPassword", "POST", "/auth/sync-password", R"({"authPassword":"new-pass-2"})"},
        {"logout", "POST", "/auth/logout", ""},
        {"listDevices", "GET", "/devices", ""},
        {"revokeOtherDevices", "POST", "/devices/revoke-others",
         R"({"authPassword":"sync-pass-1"})"},
        {"downloadLatestVault", "GET", "/vault/latest", ""},
        {"latestVaultVersion", "GET", "/vault/latest-version", ""},
        {"uploadVault", "POST", "/vault/versions", nullptr},
        {"findChatUser", "GET", "/chat/users?email=bob%2Bchat+%40example.com", ""},
        {"updateChatPublicKey", "POST", "/chat/identity", R"({"publicKey":"chat-key"})"},
        {"createChatContact", "POST", "/chat/contacts",
         R"({"email":"bob@example.com","displayName":"Bob"})"},
        {"listChatMessages", "GET", "/chat/messages?contactId=contact-1", ""},
        {"sendChatMessage", "POST", "/chat/messages",
         R"({"contactId":"contact-1","encryptedPayload":"payload-1","clientMessageId":"client-1"})"},
    };
    for (const SentCase& c : cases) {
        SCOPED_TRACE(c.call);
        answer(200, "{}");
        outcome(c.call);
        const ScriptedHttpResponder::Request& sent = responder.requests().last();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.target, c.target);
        if (c.body != nullptr) {
            EXPECT_EQ(sent.body, c.body);
        }
        QList<QByteArray> ours;
        for (const auto& [name, value] : sent.headers) {
            if (name == "accept" || name == "content-type" || name == "authorization") {
                ours.append(name + ": " + value);
            }
        }
        EXPECT_EQ(ours,
                  (QList<QByteArray>{"accept: application/json", "content-type: application/json",
                                     "authorization: Bearer t-1"}));
    }
}

TEST_F(HttpSyncApiAnswersTest, ConnectSignsInWithoutTokenThenAsksForTheLatestVaultWithTheNewOne) {
    answer(200, kSessionAnswer);
    answer(200, QByteArray::fromStdString(bundleAnswer(12)));
    EXPECT_EQ(outcome("connect").toStdString(),
              "session u-1/d-1/t-new expires 2025-07-01T10:00:00.500Z version 12");

    ASSERT_EQ(responder.requests().size(), 2);
    const ScriptedHttpResponder::Request& signIn = responder.requests().at(0);
    EXPECT_EQ(signIn.method, "POST");
    EXPECT_EQ(signIn.target, "/auth/connect");
    EXPECT_EQ(signIn.body,
              R"({"email":"ann@example.com","authPassword":"sync-pass-1","deviceName":"PC",)"
              R"("publicKey":"desktop-client:PC","encryptedVaultKey":"local-device-package:PC"})");
    EXPECT_EQ(signIn.header("authorization"), QByteArray());
    EXPECT_EQ(signIn.header("content-type"), "application/json");
    const ScriptedHttpResponder::Request& latest = responder.requests().at(1);
    EXPECT_EQ(latest.method, "GET");
    EXPECT_EQ(latest.target, "/vault/latest");
    EXPECT_EQ(latest.header("authorization"), "Bearer t-new");
}

TEST_F(HttpSyncApiAnswersTest, PathsReplaceThePathOfTheAddress) {
    endpoint.setAddress(responder.address(QStringLiteral("/nimbral/api/")));
    answer(200, "{}");
    outcome("listDevices");
    ASSERT_EQ(responder.requests().size(), 1);
    EXPECT_EQ(responder.requests().first().target, "/devices");
}

TEST_F(HttpSyncApiAnswersTest, QueryValuesAreFormEncoded) {
    struct QueryCase {
        const char* value;
        const char* target;
    };
    const QueryCase cases[] = {
        {"bob+chat @example.com", "/chat/users?email=bob%2Bchat+%40example.com"},
        {"  a b  ", "/chat/users?email=++a+b++"},
        {"jürgen@bücher.de", "/chat/users?email=j%C3%BCrgen%40b%C3%BCcher.de"},
        {"x/y?z=1&w#%;,", "/chat/users?email=x%2Fy%3Fz%3D1%26w%23%25%3B%2C"},
        {"A-Z_a.z~0", "/chat/users?email=A-Z_a.z~0"},
    };
    for (const QueryCase& c : cases) {
        answer(200, R"({"user":null})");
        awaitTask(api.findChatUser(QString::fromUtf8(c.value), session));
        EXPECT_EQ(responder.requests().last().target, c.target) << c.value;
    }
    answer(200, R"({"messages":[]})");
    awaitTask(api.listChatMessages(QStringLiteral("c 1+2/3"), session));
    EXPECT_EQ(responder.requests().last().target, "/chat/messages?contactId=c+1%2B2%2F3");
}

TEST_F(HttpSyncApiAnswersTest, UploadSendsTheBundleTextOnceWithItsHashAndNonce) {
    const EncryptedVaultBundle bundle = test::callBundle();
    answer(201, R"({"vault":{"version":4}})");
    EXPECT_EQ(awaitTask(api.uploadVault(3, bundle, session)), 4);

    const Json body = lastRequestBody();
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"baseVersion", "encryptedBlob", "blobNonce", "blobHash"}));
    EXPECT_TRUE(body["baseVersion"].is_number_integer());
    EXPECT_EQ(body["baseVersion"], 3);
    const QByteArray blob = bundle.toJsonText();
    EXPECT_EQ(body["encryptedBlob"], blob.toStdString());
    EXPECT_EQ(body["blobHash"],
              QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(body["blobNonce"], "PvZJKNowGaIou0pKx3VeDL8krUqT6hLk");
}

TEST_F(HttpSyncApiAnswersTest, BlobNonceIsTheTextNonceElseTheIvElseUpdatedAt) {
    struct NonceCase {
        const char* vault;
        const char* updatedAt;
        const char* nonce;
    };
    const NonceCase cases[] = {
        {R"({"nonce":"N","iv":"I"})", "2025-03-14T09:26:53.589", "N"},
        {R"({"iv":"I"})", "2025-03-14T09:26:53.589", "I"},
        {R"({"nonce":null,"iv":"I"})", "2025-03-14T09:26:53.589", "I"},
        // A nonce that is not text is not replaced by the iv.
        {R"({"nonce":5,"iv":"I"})", "2025-03-14T09:26:53.589793", "2025-03-14T09:26:53.589793"},
        {R"({"nonce":{"a":"b"}})", "2025-03-14T09:26:53.589Z", "2025-03-14T09:26:53.589Z"},
        {R"({"nonce":null,"iv":7})", "2025-03-14T09:26:53Z", "2025-03-14T09:26:53.000Z"},
        {R"({"iv":null})", "2025-10-26T02:30:00.000001", "2025-10-26T02:30:00.000001"},
        {R"({"ciphertext":"x"})", "2025-03-14T09:26:53.589", "2025-03-14T09:26:53.589"},
    };
    for (const NonceCase& c : cases) {
        EncryptedVaultBundle bundle = test::callBundle();
        bundle.vault = EncryptedVaultBundle::makeObject(Json::parse(c.vault));
        bundle.updatedAt = Timestamp::parse(std::string_view(c.updatedAt));
        answer(201, R"({"vault":{"version":1}})");
        awaitTask(api.uploadVault(0, bundle, session));
        EXPECT_EQ(lastRequestBody()["blobNonce"], c.nonce) << c.vault;
    }
}

TEST_F(HttpSyncApiAnswersTest, AnEmptySuccessfulBodyIsAnEmptyObject) {
    const std::vector<OutcomeCase> cases = {
        {"connect", 200, "", "FormatException"},
        {"refreshSession", 200, "", "FormatException"},
        {"changeSyncPassword", 200, "", "done"},
        {"logout", 200, "", "done"},
        {"listDevices", 200, "", "[]"},
        {"revokeOtherDevices", 200, "", "0"},
        {"downloadLatestVault", 200, "", "none"},
        {"latestVaultVersion", 200, "", "none"},
        {"uploadVault", 201, "", "FormatException"},
        {"findChatUser", 200, "", "none"},
        {"updateChatPublicKey", 204, "", "done"},
        {"createChatContact", 201, "", "FormatException"},
        {"listChatMessages", 200, "", "[]"},
        {"sendChatMessage", 201, "", "FormatException"},
    };
    expectOutcomes(cases);
}

TEST_F(HttpSyncApiAnswersTest, ErrorAnswersBecomeTheServicesCodeOrHttpStatus) {
    QByteArray deep = R"({"devices":)";
    deep += QByteArray(600, '[') + QByteArray(600, ']') + "}";
    // Under a member that is otherwise ignored, so only the depth refuses them.
    const QByteArray deepArrays =
        R"({"devices":[],"extra":)" + QByteArray(600, '[') + QByteArray(600, ']') + "}";
    const QByteArray deepObjects = R"({"devices":[],"extra":)" +
                                   QByteArray(R"({"a":)").repeated(600) + "0" +
                                   QByteArray(600, '}') + "}";
    const std::vector<OutcomeCase> cases = {
        {"listDevices", 502, "", "SyncApiException(502, HTTP_502)"},
        {"listDevices", 400, R"({"error":"BAD","message":"why"})",
         "SyncApiException(400, BAD); message why"},
        {"listDevices", 403, R"({"error":42,"message":null})", "SyncApiException(403, HTTP_403)"},
        {"listDevices", 409, R"({"message":"only a message"})",
         "SyncApiException(409, HTTP_409); message only a message"},
        {"listDevices", 401, R"({"error":"UNAUTHORIZED"})", "SyncApiException(401, UNAUTHORIZED)"},
        {"listDevices", 400, R"({"error":"BAD","message":7})", "FormatException"},
        // The body is read before the status is looked at.
        {"listDevices", 502, "<html>Bad gateway</html>", "FormatException"},
        {"listDevices", 500, R"("text")", "FormatException"},
        {"listDevices", 200, "<html></html>", "FormatException"},
        {"listDevices", 200, "[]", "FormatException"},
        {"listDevices", 200, R"({"devices":[]} trailing)", "FormatException"},
        {"listDevices", 200, "\xff\xfe{}", "FormatException"},
        {"listDevices", 200, deep, "FormatException"},
        {"listDevices", 200, deepArrays, "FormatException"},
        {"listDevices", 200, deepObjects, "FormatException"},
        {"listDevices", 200, R"({"devices":[],"extra":{"a":{"a":[[0]]}}})", "[]"},
        // Only the version check reads a 404 as "no vault yet".
        {"latestVaultVersion", 404, "", "none"},
        {"latestVaultVersion", 404, R"({"error":"NOT_FOUND"})", "none"},
        {"latestVaultVersion", 500, "", "SyncApiException(500, HTTP_500)"},
        {"latestVaultVersion", 500, R"({"error":"DB_DOWN"})", "SyncApiException(500, DB_DOWN)"},
        {"downloadLatestVault", 404, R"({"error":"NOT_FOUND"})",
         "SyncApiException(404, NOT_FOUND)"},
        {"downloadLatestVault", 500, "not json", "FormatException"},
        {"uploadVault", 409, R"({"error":"VERSION_CONFLICT","message":"newer"})",
         "SyncApiException(409, VERSION_CONFLICT); message newer"},
        {"connect", 401, R"({"error":"INVALID_CREDENTIALS"})",
         "SyncApiException(401, INVALID_CREDENTIALS)"},
        {"findChatUser", 403, R"({"error":"SYNC_NOT_CONFIGURED"})",
         "SyncApiException(403, SYNC_NOT_CONFIGURED)"},
    };
    expectOutcomes(cases);
}

// The body is taken as it arrives: a long one in many reads, one sent in chunks without a
// length, and one that ends when the connection does, all read whole.
TEST_F(HttpSyncApiAnswersTest, ABodyIsReadWholeHoweverItArrives) {
    const QByteArray message(3 * 1024 * 1024 + 7, 'm');
    const QByteArray body = R"({"error":"LONG","message":")" + message + R"("})";
    const QByteArray head = "HTTP/1.1 400 Scripted\r\ncontent-type: application/json\r\n";
    QByteArray chunked = head + "transfer-encoding: chunked\r\nconnection: close\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 1000 * 1000) {
        const QByteArray piece = body.mid(at, 1000 * 1000);
        chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const struct {
        const char* name;
        ScriptedHttpResponder::Answer answer;
    } cases[] = {
        {"with its length", ScriptedHttpResponder::reply(400, body)},
        {"in chunks", {.bytes = chunked}},
        {"up to the end of the connection", {.bytes = head + "connection: close\r\n\r\n" + body}},
    };
    for (const auto& c : cases) {
        responder.enqueue(c.answer);
        EXPECT_EQ(outcome("listDevices").toStdString(),
                  "SyncApiException(400, LONG); message " + message.toStdString())
            << c.name;
    }
}

// Answer limits far apart, so that a call read under another kind's limit shows; time limits far
// away, so that only the size of an answer ends these calls.
constexpr qint64 kMiB = 1024 * 1024;
const HttpSyncApi::Limits kShortAnswers{
    .responseHead = 60s,
    .responseBody = 60s,
    .vaultAnswerBytes = 3 * kMiB,
    .chatMessagesAnswerBytes = 2 * kMiB,
    .smallAnswerBytes = 1 * kMiB,
};
const std::string kTooLong = "SyncConnectionException: the answer is longer than its limit";

// What outcomeOf gives, but a connection failure with its reason.
std::string resultOrReason(SyncApi& api, const char* call, const SyncSession& session) {
    try {
        return awaitTask(test::syncApiCall(call).run(api, session)).toStdString();
    } catch (const SyncConnectionException& e) {
        return e.what();
    } catch (const SyncApiException& e) {
        return e.what();
    }
}

// A hostile or broken service streaming without end costs the client its answer limit, not the
// stream: the client closes the connection once the body passes the limit of its kind, so the
// responder gets out little more than the limit and what the sockets between them hold.
TEST_F(HttpSyncApiAnswersTest, AnAnswerWithoutEndIsGivenUpOnceItPassesItsLimit) {
    HttpSyncApi capped(network, endpoint, kShortAnswers);
    // Far more than the loopback sockets hold beyond a limit.
    constexpr qint64 kBeyond = 32 * kMiB;
    const struct {
        const char* call;
        qint64 limit;
    } cases[] = {
        // The sign-in, before there is any session.
        {"connect", kShortAnswers.smallAnswerBytes},
        {"latestVaultVersion", kShortAnswers.smallAnswerBytes},
        {"listDevices", kShortAnswers.smallAnswerBytes},
        {"downloadLatestVault", kShortAnswers.vaultAnswerBytes},
        {"listChatMessages", kShortAnswers.chatMessagesAnswerBytes},
    };
    for (const auto& c : cases) {
        for (const bool chunked : {true, false}) {
            SCOPED_TRACE(std::string(c.call) + (chunked ? " chunked" : " with a 3 GiB length"));
            const qsizetype before = responder.requests().size();
            responder.enqueue(ScriptedHttpResponder::endless(chunked, c.limit + kBeyond));
            EXPECT_EQ(resultOrReason(capped, c.call, session), kTooLong);
            EXPECT_EQ(responder.requests().size(), before + 1);

            const QDeadlineTimer patience(30s);
            while (!responder.endlessEnded() && !patience.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            ASSERT_TRUE(responder.endlessEnded());
            EXPECT_FALSE(responder.endlessSpent()) << responder.endlessWritten() << " bytes";
            if (chunked) {
                // Read up to its own kind's limit, not a smaller one.
                EXPECT_GT(responder.endlessWritten(), c.limit);
            }
        }
    }
}

TEST_F(HttpSyncApiAnswersTest, AnAnswerUpToItsLimitIsReadAndOneByteMoreIsNot) {
    HttpSyncApi capped(network, endpoint, kShortAnswers);
    // Trailing white space pads an answer to the length wanted.
    const auto padded = [](QByteArray body, qint64 length) {
        body += QByteArray(qsizetype(length) - body.size(), ' ');
        return body;
    };
    const auto chunkedAnswer = [](int status, const QByteArray& body) {
        QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) +
                           " Scripted\r\ncontent-type: application/json\r\n"
                           "transfer-encoding: chunked\r\nconnection: close\r\n\r\n";
        for (qsizetype at = 0; at < body.size(); at += 16 * 1024) {
            const QByteArray piece = body.mid(at, 16 * 1024);
            bytes += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        return ScriptedHttpResponder::Answer{.bytes = bytes + "0\r\n\r\n"};
    };
    // zlib's form, which HTTP calls deflate: the limit is on the decoded bytes.
    const auto deflatedAnswer = [](int status, const QByteArray& body) {
        return ScriptedHttpResponder::reply(status, qCompress(body).mid(4), "application/json",
                                            {{"content-encoding", "deflate"}});
    };
    const struct {
        const char* call;
        int status;
        QByteArray body;
        qint64 limit;
        std::string expected;
        // connect's second answer, asked for only when the first one is read.
        QByteArray then = {};
    } cases[] = {
        {"listDevices", 200, R"({"devices":[]})", kShortAnswers.smallAnswerBytes, "[]"},
        {"listDevices", 400, R"({"error":"BAD"})", kShortAnswers.smallAnswerBytes,
         "SyncApiException(400, BAD)"},
        {"latestVaultVersion", 200, R"({"vault":{"version":9}})", kShortAnswers.smallAnswerBytes,
         "9"},
        {"connect", 200, kSessionAnswer, kShortAnswers.smallAnswerBytes,
         "session u-1/d-1/t-new expires 2025-07-01T10:00:00.500Z version 0", R"({"vault":null})"},
        {"sendChatMessage", 400, R"({"error":"BAD"})", kShortAnswers.smallAnswerBytes,
         "SyncApiException(400, BAD)"},
        {"downloadLatestVault", 200, QByteArray::fromStdString(bundleAnswer(4)),
         kShortAnswers.vaultAnswerBytes,
         "vault 4 of " + test::callBundle().updatedAt.toIsoString()},
        {"listChatMessages", 200, R"({"messages":null})", kShortAnswers.chatMessagesAnswerBytes,
         "[]"},
    };
    const struct {
        const char* name;
        std::function<ScriptedHttpResponder::Answer(int, const QByteArray&)> answer;
    } forms[] = {
        {"with its length",
         [](int status, const QByteArray& body) {
             return ScriptedHttpResponder::reply(status, body);
         }},
        {"in chunks", chunkedAnswer},
        {"deflated", deflatedAnswer},
    };
    for (const auto& c : cases) {
        for (const auto& form : forms) {
            for (const qint64 over : {0, 1}) {
                SCOPED_TRACE(std::string(c.call) + " " + form.name +
                             (over ? " one byte over" : ""));
                responder.enqueue(form.answer(c.status, padded(c.body, c.limit + over)));
                if (over == 0 && !c.then.isEmpty()) {
                    answer(200, c.then);
                }
                EXPECT_EQ(resultOrReason(capped, c.call, session), over ? kTooLong : c.expected);
            }
        }
    }
}

TEST_F(HttpSyncApiAnswersTest, RedirectsAreAnswersNotFollowed) {
    const std::vector<OutcomeCase> cases = {
        {"listDevices", 302, "", "SyncApiException(302, HTTP_302)"},
        {"uploadVault", 307, R"({"error":"MOVED"})", "SyncApiException(307, MOVED)"},
    };
    expectOutcomes(cases, {{"location", "http://127.0.0.1:1/elsewhere"}});
}

TEST_F(HttpSyncApiAnswersTest, TheBodyIsUtf8WhateverItsCharsetSays) {
    for (const QByteArray& type : {QByteArray("application/json; charset=iso-8859-1"),
                                   QByteArray("text/plain; charset=utf-16"), QByteArray()}) {
        responder.enqueue(
            ScriptedHttpResponder::reply(400, R"({"error":"ÜBEL","message":"ключ"})", type));
        EXPECT_EQ(outcome("listDevices").toStdString(), "SyncApiException(400, ÜBEL); message ключ")
            << type.toStdString();
    }
}

TEST_F(HttpSyncApiAnswersTest, AnswersAreReadByTheirDocumentedShape) {
    const QByteArray message =
        R"({"id":"m-1","contactId":"c-1","senderUserId":"u-2","senderDeviceId":"d-2",)"
        R"("recipientUserId":"u-1","encryptedPayload":"p","clientMessageId":"k",)"
        R"("createdAt":"2025-05-01T10:00:00.000001Z"})";
    const std::string messageText = "m-1 from u-2 'p' client 'k' at 2025-05-01T10:00:00.000001Z";
    const std::vector<OutcomeCase> cases = {
        // Sessions: four required texts; the expiry with a zone is UTC.
        {"refreshSession", 200, kSessionAnswer,
         "session u-1/d-1/t-new expires 2025-07-01T10:00:00.500Z version 5"},
        {"refreshSession", 200,
         R"({"userId":"u","deviceId":"d","token":"t","expiresAt":"2025-07-01T12:00:00+02:00","vaultVersion":9})",
         "session u/d/t expires 2025-07-01T10:00:00.000Z version 5"},
        {"refreshSession", 200,
         R"({"userId":"u","deviceId":"d","token":"t","expiresAt":"2025-07-01T12:00:00"})",
         "session u/d/t expires 2025-07-01T12:00:00.000 version 5"},
        {"refreshSession", 200,
         R"({"userId":"u","deviceId":"d","expiresAt":"2025-07-01T12:00:00Z"})", "FormatException"},
        {"refreshSession", 200,
         R"({"userId":"u","deviceId":"d","token":7,"expiresAt":"2025-07-01T12:00:00Z"})",
         "FormatException"},
        {"refreshSession", 200, R"({"userId":"u","deviceId":"d","token":"t","expiresAt":"soon"})",
         "FormatException"},
        // Devices: the last-seen time falls back to the creation time, then to now.
        {"listDevices", 200,
         R"({"devices":[{"id":"a","name":"PC","current":true,"createdAt":"2025-01-01T00:00:00Z",)"
         R"("lastSeenAt":"2025-05-01T08:00:00Z","revokedAt":null},)"
         R"({"id":"b","createdAt":"2025-01-02T00:00:00Z","revokedAt":"2025-05-02T00:00:00Z"},)"
         R"({"id":"c","name":null,"current":null,"lastSeenAt":null,)"
         R"("createdAt":"2025-01-03T00:00:00+02:00","revokedAt":false},)"
         R"({"id":"d","current":false}]})",
         "[a 'PC' current managed seen 2025-05-01T08:00:00.000Z; "
         "b '' revoked managed seen 2025-01-02T00:00:00.000Z; "
         "c '' revoked managed seen 2025-01-02T22:00:00.000Z; "
         "d '' managed seen 2025-06-01T12:00:00.000001]"},
        {"listDevices", 200, R"({"devices":null})", "[]"},
        {"listDevices", 200, R"({"devices":[{"name":"x"}]})", "FormatException"},
        {"listDevices", 200, R"({"devices":[{"id":"a","current":"yes"}]})", "FormatException"},
        {"listDevices", 200, R"({"devices":[{"id":"a","name":5}]})", "FormatException"},
        {"listDevices", 200, R"({"devices":[{"id":"a","lastSeenAt":5}]})", "FormatException"},
        {"listDevices", 200, R"({"devices":[{"id":"a","createdAt":"yesterday"}]})",
         "FormatException"},
        {"listDevices", 200, R"({"devices":{"id":"a"}})", "FormatException"},
        {"listDevices", 200, R"({"devices":[1]})", "FormatException"},
        {"revokeOtherDevices", 200, R"({"revokedCount":null})", "0"},
        {"revokeOtherDevices", 200, R"({"revokedCount":3})", "3"},
        {"revokeOtherDevices", 200, R"({"revokedCount":"3"})", "FormatException"},
        {"revokeOtherDevices", 200, R"({"revokedCount":1.5})", "FormatException"},
        // The latest vault: its blob is the bundle's JSON text.
        {"downloadLatestVault", 200, QByteArray::fromStdString(bundleAnswer(4)),
         "vault 4 of " + test::callBundle().updatedAt.toIsoString()},
        {"downloadLatestVault", 200, R"({"vault":null})", "none"},
        {"downloadLatestVault", 200, R"({"vault":{"version":4,"encryptedBlob":"not json"}})",
         "FormatException"},
        {"downloadLatestVault", 200, R"({"vault":{"version":4,"encryptedBlob":"[1]"}})",
         "FormatException"},
        {"downloadLatestVault", 200, R"({"vault":{"version":4,"encryptedBlob":"{}"}})",
         "FormatException"},
        {"downloadLatestVault", 200, R"({"vault":{"version":4}})", "FormatException"},
        {"downloadLatestVault", 200, R"({"vault":{"version":"4","encryptedBlob":"{}"}})",
         "FormatException"},
        {"downloadLatestVault", 200, R"({"vault":"v4"})", "FormatException"},
        {"latestVaultVersion", 200, R"({"vault":{"version":9}})", "9"},
        {"latestVaultVersion", 200, R"({"vault":{"version":null}})", "none"},
        {"latestVaultVersion", 200, R"({"vault":{}})", "none"},
        {"latestVaultVersion", 200, R"({"vault":{"version":"9"}})", "FormatException"},
        {"uploadVault", 201, R"({"vault":{"version":4}})", "4"},
        {"uploadVault", 201, R"({"vault":null})", "FormatException"},
        {"uploadVault", 201, R"({"vault":{"version":null}})", "FormatException"},
        // Chat users, contacts and messages.
        {"findChatUser", 200, R"({"user":null})", "none"},
        {"findChatUser", 200, R"({"user":{"email":"bob@example.com"}})", "user without key"},
        {"findChatUser", 200, R"({"user":{"email":null,"publicKey":"k"}})", "user key k"},
        {"findChatUser", 200, R"({"user":{"email":5}})", "FormatException"},
        {"findChatUser", 200, R"({"user":{"publicKey":7}})", "FormatException"},
        {"findChatUser", 200, R"({"user":"bob"})", "FormatException"},
        {"createChatContact", 201,
         R"({"contact":{"id":"c-1","peerUserId":"u-2","peerEmail":"bob@example.com",)"
         R"("displayName":"Bob","status":"pending","createdAt":"2025-05-01T10:00:00Z","acceptedAt":null}})",
         "contact c-1"},
        {"createChatContact", 201,
         R"({"contact":{"id":"c-1","createdAt":"2025-05-01T10:00:00Z","acceptedAt":"2025-05-02T10:00:00Z"}})",
         "contact c-1"},
        {"createChatContact", 201, R"({"contact":{"id":"c-1"}})", "FormatException"},
        {"createChatContact", 201,
         R"({"contact":{"id":"c-1","createdAt":"2025-05-01T10:00:00Z","acceptedAt":"later"}})",
         "FormatException"},
        {"createChatContact", 201,
         R"({"contact":{"id":"c-1","createdAt":"2025-05-01T10:00:00Z","status":1}})",
         "FormatException"},
        {"createChatContact", 201, R"({"contact":{"createdAt":"2025-05-01T10:00:00Z"}})",
         "FormatException"},
        {"sendChatMessage", 201, R"({"message":)" + message + "}", messageText},
        {"sendChatMessage", 201,
         R"({"message":{"id":"m-1","contactId":"c-1","senderUserId":"u-2","senderDeviceId":null,)"
         R"("recipientUserId":"u-1","createdAt":"2025-05-01T12:00:00"}})",
         "m-1 from u-2 '' client '' at 2025-05-01T12:00:00.000"},
        {"sendChatMessage", 201,
         R"({"message":{"id":"m-1","contactId":"c-1","senderUserId":"u-2","createdAt":"2025-05-01T12:00:00"}})",
         "FormatException"},
        {"sendChatMessage", 201,
         R"({"message":{"id":"m-1","senderUserId":"u-2","recipientUserId":"u-1","createdAt":"2025-05-01T12:00:00"}})",
         "FormatException"},
        {"sendChatMessage", 201,
         R"({"message":{"id":"m-1","contactId":"c-1","senderUserId":"u-2","senderDeviceId":4,)"
         R"("recipientUserId":"u-1","createdAt":"2025-05-01T12:00:00"}})",
         "FormatException"},
        {"sendChatMessage", 201,
         R"({"message":{"id":"m-1","contactId":"c-1","senderUserId":"u-2","recipientUserId":"u-1"}})",
         "FormatException"},
        {"sendChatMessage", 201,
         R"({"message":{"id":"m-1","contactId":"c-1","senderUserId":"u-2","recipientUserId":"u-1",)"
         R"("encryptedPayload":5,"createdAt":"2025-05-01T12:00:00"}})",
         "FormatException"},
        {"listChatMessages", 200, R"({"messages":[)" + message + "," + message + "]}",
         "[" + messageText + "; " + messageText + "]"},
        {"listChatMessages", 200, R"({"messages":null})", "[]"},
        {"listChatMessages", 200, R"({"messages":[{"id":"m-1"}]})", "FormatException"},
    };
    expectOutcomes(cases);
}

TEST_F(HttpSyncApiAnswersTest, NoAnswerInTimeOrNoConnectionIsAConnectionFailure) {
    for (const ScriptedHttpResponder::Answer& silent :
         {ScriptedHttpResponder::silence(), ScriptedHttpResponder::headThenStall(200),
          ScriptedHttpResponder::headThenStall(500)}) {
        responder.enqueue(silent);
        EXPECT_EQ(outcome("downloadLatestVault").toStdString(), "SyncConnectionException")
            << silent.bytes.toStdString();
    }
    // The client is not worse for it.
    answer(200, R"({"vault":{"version":3}})");
    EXPECT_EQ(outcome("latestVaultVersion").toStdString(), "3");

    // A port where nothing listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    endpoint.setAddress(*SyncServerAddress::parse(QStringLiteral("http://127.0.0.1:%1").arg(port)));
    EXPECT_EQ(outcome("connect").toStdString(), "SyncConnectionException");
}

TEST_F(HttpSyncApiAnswersTest, AClientAtAnAddressSendsEveryCallThereOverTheSameNetwork) {
    ScriptedHttpResponder typed;
    int finished = 0;
    QObject::connect(&network, &QNetworkAccessManager::finished, [&finished] { ++finished; });
    const std::unique_ptr<SyncApi> client = api.at(typed.address());
    for (const test::SyncApiCall& call : test::everySyncApiCall()) {
        SCOPED_TRACE(call.name);
        const qsizetype before = typed.requests().size();
        typed.enqueue(ScriptedHttpResponder::reply(200, "{}"));
        test::outcomeOf(*client, call, session);
        EXPECT_EQ(typed.requests().size(), before + 1);
    }
    EXPECT_TRUE(responder.requests().isEmpty());
    EXPECT_EQ(finished, typed.requests().size());

    // The device list's stand-in for a missing time is this client's clock.
    typed.enqueue(ScriptedHttpResponder::reply(200, R"({"devices":[{"id":"d"}]})"));
    EXPECT_EQ(test::outcomeOf(*client, test::syncApiCall("listDevices"), session).toStdString(),
              "[d '' managed seen 2025-06-01T12:00:00.000001]");
}

TEST_F(HttpSyncApiAnswersTest, NoAddressIsAConnectionFailureWithoutARequest) {
    const SyncEndpoint none;
    HttpSyncApi unset(network, none);
    for (const test::SyncApiCall& call : test::everySyncApiCall()) {
        EXPECT_EQ(test::outcomeOf(unset, call, session).toStdString(), "SyncConnectionException")
            << call.name;
    }
    EXPECT_TRUE(responder.requests().isEmpty());
}

}  // namespace
}  // namespace nimbral
