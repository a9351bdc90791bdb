// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The sync service's answers. The first byte picks the call whose answer the rest is, the
// second its HTTP status; the rest is the body.

#include "FuzzSupport.h"

#include "core/json/FormatException.h"
#include "core/json/JsonFields.h"
#include "core/sync/SyncAnswers.h"
#include "core/sync/SyncApiException.h"

#include <array>

using namespace nimbral;

namespace {

constexpr std::array<int, 12> kStatuses{200, 201, 204, 299, 300, 400, 401, 404, 409, 413, 500, 0};

const Clock kClock = [] {
    return Timestamp::fromMicrosecondsSinceEpoch(1'700'000'000'000'000, true);
};

void readAnswer(std::uint8_t call, int status, QByteArrayView body) {
    if (call % 10 == 0) {
        syncanswers::remoteVault(status, body.toByteArray());
        return;
    }
    const Json answer = syncanswers::answerObject(status, body);
    switch (call % 10) {
        case 1:
            syncanswers::session(answer, 7);
            break;
        case 2:
            syncanswers::devices(answer, kClock);
            break;
        case 3:
            syncanswers::revokedCount(answer);
            break;
        case 4:
            syncanswers::latestVersion(answer);
            break;
        case 5:
            syncanswers::uploadedVersion(answer);
            break;
        case 6:
            syncanswers::chatUser(answer);
            break;
        case 7:
            syncanswers::chatContact(json::requiredObject(answer, "contact"));
            break;
        case 8:
            syncanswers::chatMessage(json::requiredObject(answer, "message"));
            break;
        default:
            syncanswers::chatMessages(answer);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t call = fuzz::takeByte(data, size);
    const int status = kStatuses[fuzz::takeByte(data, size) % kStatuses.size()];
    try {
        readAnswer(call, status, fuzz::bytes(data, size));
    } catch (const FormatException&) {
    } catch (const SyncApiException& refusal) {
        fuzz::check(refusal.statusCode() == status && (status < 200 || status > 299),
                    "a refusal for a status that is not one");
    }
    return 0;
}
