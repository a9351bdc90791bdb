// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// The largest answer body the client reads from the sync service, by what the answer carries.
// Anything longer ends the call while it is still arriving, so a broken or hostile service cannot
// fill the client's memory. The service's own limits are settings of nimbral-sync
// (src/server/ServerConfig.h), out of the core's reach; the values here follow their defaults, and
// a service configured above them serves answers that this client refuses.
namespace nimbral::syncanswerlimits {

// ServerConfig::maxBodyBytes: the largest upload the service accepts. The blob comes back escaped
// as the upload carried it, or shorter, so the latest vault's answer is at most that and its few
// members.
inline constexpr qint64 largestUploadBytes = 256LL * 1024 * 1024;
inline constexpr qint64 vaultAnswerBytes = largestUploadBytes + 64 * 1024;

// ServerConfig::maxChatMessageBytes (the longest encryptedPayload; 1 MiB by default before it
// became 96 KiB, and a thread must stay readable on such a service) and ServerConfig::chatPageSize
// (the messages of one GET /chat/messages): a page of the longest messages, each with its ids and
// times.
inline constexpr qint64 longestChatPayloadBytes = 1024 * 1024;
inline constexpr qint64 chatPageMessages = 200;
inline constexpr qint64 chatMessagesAnswerBytes =
    chatPageMessages * (longestChatPayloadBytes + 4 * 1024);

// Every other answer: sessions, devices, versions, users, contacts, one sent message.
inline constexpr qint64 smallAnswerBytes = 4 * 1024 * 1024;

static_assert(smallAnswerBytes > longestChatPayloadBytes + 64 * 1024,
              "one sent message comes back in a small answer");

}  // namespace nimbral::syncanswerlimits
