// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "core/crypto/EncryptedVaultBundle.h"
#include "core/sync/SyncApi.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace nimbral::test {

// One operation of the client with fixed arguments; its result is written as text, so that a
// table of cases can name what it expects of each operation in one line.
struct SyncApiCall {
    const char* name;
    std::function<QCoro::Task<QString>(SyncApi&, SyncSession)> run;
};

// Every operation of SyncApi (connect ignores the session). The arguments: connect
// ("ann@example.com", "sync-pass-1", "PC", "desktop-client:PC", "local-device-package:PC"),
// changeSyncPassword("new-pass-2"), revokeOtherDevices("sync-pass-1"), uploadVault(3,
// callBundle()), findChatUser("bob+chat @example.com"), updateChatPublicKey("chat-key"),
// createChatContact("Bob", "bob@example.com"), listChatMessages("contact-1"),
// sendChatMessage("client-1", "contact-1", "payload-1").
const QList<SyncApiCall>& everySyncApiCall();
const SyncApiCall& syncApiCall(const char* name);

// The bundle that the uploadVault call sends.
EncryptedVaultBundle callBundle();

// The call's result as text, or its failure: "SyncApiException(400, BAD)" followed by
// "; message " and the message when there is one, "FormatException", "SyncConnectionException".
QString outcomeOf(SyncApi& api, const SyncApiCall& call, const SyncSession& session);

}  // namespace nimbral::test
