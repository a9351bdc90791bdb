// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/json/Json.h"
#include "core/models/Clock.h"
#include "core/models/TrustedDevice.h"
#include "core/sync/SyncRecords.h"
#include "core/sync/SyncSession.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// Reading the sync service's answers: plain functions of the status and the body, apart from the
// network, so that every answer a hostile or broken service could give can be tried without one.
// Malformed answers throw FormatException; refusals (a status outside 2xx) throw
// SyncApiException. None of them needs the UI thread: HttpSyncApi reads a downloaded vault on
// the thread pool.
namespace nimbral::syncanswers {

// The answer object of a 2xx status; any other status throws the service's refusal. The body is
// read before the status is looked at: a body that is not a JSON object fails as a format
// failure whatever the status. An empty body reads as an empty object.
Json answerObject(int status, QByteArrayView body);

// The latest vault of a /vault/latest answer, none when the service holds none. The body and
// the bundle text inside it may each be hundreds of megabytes, so each is released as soon as
// the next form is read.
std::optional<RemoteVault> remoteVault(int status, QByteArray body);

// The session of a connect or refresh answer, with the vault version the caller knows.
SyncSession session(const Json& answer, qint64 vaultVersion);

// One device of a device list; the clock stands in for a last-seen time the service gives none.
TrustedDevice trustedDevice(const Json& device, const Clock& clock);
QList<TrustedDevice> devices(const Json& answer, const Clock& clock);

qint64 revokedCount(const Json& answer);
// The version of a /vault/latest-version answer; none when it names no vault or no version.
std::optional<qint64> latestVersion(const Json& answer);
// The version the service gave an uploaded vault.
qint64 uploadedVersion(const Json& answer);

// A user lookup: none when the service knows no such user.
std::optional<ChatUser> chatUser(const Json& answer);
ChatContact chatContact(const Json& contact);
ChatMessage chatMessage(const Json& message);
QList<ChatMessage> chatMessages(const Json& answer);

}  // namespace nimbral::syncanswers
