// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app/chats/ChatEntries.h"
#include "app/chats/ChatPayloads.h"

#include <benchmark/benchmark.h>

namespace nimbral::bench {
namespace {

// A thread of `count` messages, alternately sent here and received, a minute apart, with texts
// of chat length.
VaultEntry longThread(int count) {
    const QString threadId = QStringLiteral("chat-1741165200000000");
    VaultEntry thread{.id = threadId,
                      .space = QStringLiteral("chats"),
                      .title = QStringLiteral("Борис"),
                      .updatedAt = Timestamp::nowLocal()};
    const qint64 start = 1'741'165'200'000'000;
    for (int i = 0; i < count; ++i) {
        const Timestamp at =
            Timestamp::fromMicrosecondsSinceEpoch(start + i * 60'000'000LL, i % 2 == 1);
        const QString text = QStringLiteral("Сообщение номер %1: как дела, что нового? 👋").arg(i);
        if (i % 2 == 0) {
            thread.customFields.append(sentChatMessageField(threadId, text, at));
        } else {
            const ReceivedChatMessage received{
                .message = ChatMessage{.id = QStringLiteral("server-%1").arg(i),
                                       .senderUserId = QStringLiteral("peer"),
                                       .clientMessageId = QStringLiteral("peer-%1").arg(i),
                                       .createdAt = at},
                .payload = DecodedChatPayload{.text = text, .sentAt = at}};
            thread.customFields.append(
                receivedChatMessageField(threadId, received, QStringLiteral("me")));
        }
    }
    return thread;
}

// What the chat screen does with every change of the thread.
void BM_ChatMessagesFromEntry(benchmark::State& state) {
    const VaultEntry thread = longThread(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(_chatMessagesFromEntry(thread));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChatMessagesFromEntry)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A refresh of a long thread that brings one new message: the ids it holds, then the append.
void BM_AppendOneToLongThread(benchmark::State& state) {
    const VaultEntry thread = longThread(static_cast<int>(state.range(0)));
    const QList<ReceivedChatMessage> fetched{
        ReceivedChatMessage{.message = ChatMessage{.id = QStringLiteral("server-new"),
                                                   .senderUserId = QStringLiteral("peer"),
                                                   .createdAt = Timestamp::nowUtc()},
                            .payload = DecodedChatPayload{.text = QStringLiteral("новое")}}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(appendReceivedChatMessages(thread, fetched, QStringLiteral("me")));
    }
}
BENCHMARK(BM_AppendOneToLongThread)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbral::bench
