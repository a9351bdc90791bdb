// The request framing of nimbral-sync, which sees every byte a client sends before the HTTP
// server does. The first byte sets the size of the chunks the rest arrives in, the second the
// head limit and the body policy. The verdict must not depend on how the bytes were split, so
// the same bytes are also fed in one piece and both outcomes compared; nor on whether the guard
// takes uploads itself (reading their bodies past the framing), so the chunks are also followed
// that way.

#include "FuzzSupport.h"

#include "server/HttpFraming.h"

#include <algorithm>

using namespace nimbral;
using nimbral::server::BodyCheck;
using nimbral::server::BodyPolicy;
using nimbral::server::HttpFraming;
using nimbral::server::RequestHead;

namespace {

struct Outcome {
    HttpFraming::Verdict verdict = HttpFraming::Verdict::more;
    bool headInProgress = false;
    QByteArray lastMethod;

    bool operator==(const Outcome&) const = default;
};

// Large bodies only for uploads with a session, as the service's own policy has it; with some
// selectors, uploads are taken by the guard, as the service does.
BodyPolicy policyFor(std::uint8_t selector) {
    if (selector % 2 == 0) {
        return [](const RequestHead&, qint64 length) {
            return length > 4096 ? BodyCheck::tooLarge : BodyCheck::fits;
        };
    }
    const bool takeUploads = selector % 4 == 3;
    return [takeUploads](const RequestHead& head, qint64 length) {
        const bool upload = head.method == "POST" && head.path == QStringLiteral("/vault/versions");
        if (length > 1024) {
            if (!upload) {
                return BodyCheck::tooLarge;
            }
            if (!head.authorization.startsWith("Bearer ")) {
                return BodyCheck::needsSession;
            }
        }
        return upload && takeUploads ? BodyCheck::take : BodyCheck::fits;
    };
}

// Feeds the bytes in chunks of chunkSize until the first verdict that ends following. With
// mayTake it does what the guard does with a taken request: the body is read, not fed, and what
// follows it starts a new chunk.
Outcome follow(std::uint8_t selector, QByteArrayView bytes, qsizetype chunkSize, bool mayTake) {
    HttpFraming framing(policyFor(selector), 64 + (selector / 2) * 16);
    Outcome outcome;
    bool taking = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype size = std::min(chunkSize, bytes.size() - at);
        if (taking) {
            const qsizetype body = std::min<qsizetype>(size, framing.bodyRemaining());
            framing.skipBody(body);
            at += body;
            taking = framing.bodyRemaining() > 0;
            continue;
        }
        const HttpFraming::Verdict verdict = framing.feed(bytes.data() + at, size, mayTake);
        if (verdict == HttpFraming::Verdict::takeBody) {
            fuzz::check(framing.takenHeadBytes() > 0 && framing.takenHeadBytes() <= size,
                        "a taken head lies outside its chunk");
            at += framing.takenHeadBytes();
            taking = true;
            continue;
        }
        if (verdict != HttpFraming::Verdict::more &&
            verdict != HttpFraming::Verdict::continueBody) {
            outcome.verdict = verdict;
            break;
        }
        at += size;
    }
    outcome.headInProgress = framing.headInProgress();
    outcome.lastMethod = framing.lastMethod();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const qsizetype chunkSize = 1 + fuzz::takeByte(data, size) % 64;
    const std::uint8_t selector = fuzz::takeByte(data, size);
    const QByteArrayView bytes = fuzz::bytes(data, size);
    const Outcome inChunks = follow(selector, bytes, chunkSize, false);
    const Outcome whole = follow(selector, bytes, std::max<qsizetype>(bytes.size(), 1), false);
    fuzz::check(follow(selector, bytes, chunkSize, true) == inChunks,
                "taking uploads changes how the requests are followed");
    fuzz::check(inChunks.verdict == whole.verdict, "the verdict depends on the chunk sizes");
    if (inChunks.verdict == HttpFraming::Verdict::more) {
        fuzz::check(inChunks == whole, "the state depends on the chunk sizes");
    }
    return 0;
}
