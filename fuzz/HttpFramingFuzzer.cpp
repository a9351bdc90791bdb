// The request framing of nimbral-sync, which sees every byte a client sends before the HTTP
// server does. The first byte sets the size of the chunks the rest arrives in, the second the
// head limit and the body policy. The verdict must not depend on how the bytes were split, so
// the same bytes are also fed in one piece and both outcomes compared.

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

// Large bodies only for uploads with a session, as the service's own policy has it.
BodyPolicy policyFor(std::uint8_t selector) {
    if (selector % 2 == 0) {
        return [](const RequestHead&, qint64 length) {
            return length > 4096 ? BodyCheck::tooLarge : BodyCheck::fits;
        };
    }
    return [](const RequestHead& head, qint64 length) {
        if (length <= 1024) {
            return BodyCheck::fits;
        }
        if (head.method != "POST" || head.path != QStringLiteral("/vault/versions")) {
            return BodyCheck::tooLarge;
        }
        return head.authorization.startsWith("Bearer ") ? BodyCheck::fits : BodyCheck::needsSession;
    };
}

// Feeds the bytes in chunks of chunkSize until the first verdict that ends following.
Outcome follow(std::uint8_t selector, QByteArrayView bytes, qsizetype chunkSize) {
    HttpFraming framing(policyFor(selector), 64 + (selector / 2) * 16);
    Outcome outcome;
    for (qsizetype at = 0; at < bytes.size(); at += chunkSize) {
        const qsizetype size = std::min(chunkSize, bytes.size() - at);
        const HttpFraming::Verdict verdict = framing.feed(bytes.data() + at, size);
        if (verdict != HttpFraming::Verdict::more &&
            verdict != HttpFraming::Verdict::continueBody) {
            outcome.verdict = verdict;
            break;
        }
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
    const Outcome inChunks = follow(selector, bytes, chunkSize);
    const Outcome whole = follow(selector, bytes, std::max<qsizetype>(bytes.size(), 1));
    fuzz::check(inChunks.verdict == whole.verdict, "the verdict depends on the chunk sizes");
    if (inChunks.verdict == HttpFraming::Verdict::more) {
        fuzz::check(inChunks == whole, "the state depends on the chunk sizes");
    }
    return 0;
}
