// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The request reading of nimbral-sync (Beast's parser and the refusals on top of it), which sees
// every byte a client sends. The first byte sets the size of the chunks the rest arrives in, the
// second the head limit. The requests of the bytes are read as a connection reads them, bodies
// skipped by their declared length: what is read, and the verdict that ends it, must not depend
// on how the bytes were split, so the same bytes are also read in one piece and both compared.

#include "FuzzSupport.h"

#include "server/RequestReader.h"

#include <algorithm>
#include <string_view>
#include <vector>

using namespace nimbral;
using nimbral::server::RequestHead;
using nimbral::server::RequestReader;

namespace {

struct Read {
    QByteArray method;
    QByteArray target;
    qint64 length = 0;
    bool webSocket = false;

    bool operator==(const Read&) const = default;
};

struct Outcome {
    std::vector<Read> requests;
    RequestReader::Verdict verdict = RequestReader::Verdict::more;

    bool operator==(const Outcome&) const = default;
};

Outcome readAll(std::uint8_t selector, QByteArrayView bytes, qsizetype chunkSize) {
    const std::size_t maxHead = 64 + std::size_t(selector) * 16;
    RequestReader reader(maxHead, 4096);
    Outcome outcome;
    QByteArray buffered;
    qint64 bodyLeft = 0;
    for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
        buffered += bytes.sliced(at, std::min(chunkSize, bytes.size() - at));
        for (;;) {
            const qint64 skipped = std::min<qint64>(bodyLeft, buffered.size());
            buffered.remove(0, skipped);
            bodyLeft -= skipped;
            if (bodyLeft > 0 || buffered.isEmpty()) {
                break;
            }
            const RequestReader::Verdict verdict = reader.read(
                std::string_view(buffered.constData(), static_cast<std::size_t>(buffered.size())));
            fuzz::check(reader.consumed() <= static_cast<std::size_t>(buffered.size()),
                        "the reader consumed more than it was given");
            buffered.remove(0, static_cast<qsizetype>(reader.consumed()));
            if (verdict == RequestReader::Verdict::more) {
                // Empty lines before a head and the head itself are limited each.
                fuzz::check(buffered.size() <= 2 * qsizetype(maxHead) + chunkSize + 2,
                            "a head grew past its limit unrefused");
                break;
            }
            if (verdict != RequestReader::Verdict::head) {
                outcome.verdict = verdict;
                return outcome;
            }
            const RequestHead& head = reader.head();
            fuzz::check(head.length >= 0 && head.length <= 4096, "a body over the limit passed");
            fuzz::check(!head.webSocket || head.length == 0, "a handshake with a body passed");
            outcome.requests.push_back({head.method, head.target, head.length, head.webSocket});
            if (head.webSocket) {
                // The connection leaves HTTP.
                outcome.verdict = verdict;
                return outcome;
            }
            bodyLeft = head.length;
        }
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qsizetype chunkSize = 1 + fuzz::takeByte(data, size) % 64;
    const std::uint8_t selector = fuzz::takeByte(data, size);
    const QByteArrayView bytes = fuzz::bytes(data, size);
    const Outcome inChunks = readAll(selector, bytes, chunkSize);
    const Outcome whole = readAll(selector, bytes, std::max<qsizetype>(bytes.size(), 1));
    fuzz::check(inChunks == whole, "what is read depends on the chunk sizes");
    return 0;
}
