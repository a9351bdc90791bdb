// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// KDBX databases as the import reads them. The first byte picks the part: 0, a whole file opened
// with the password "fuzz" under limits that allow only a tiny key derivation (so an input costs
// milliseconds, and the refusal of costly ones is exercised); 1, the payload as it is after
// decryption and decompression (inner header and XML), which mutated files could never reach
// through the HMACs. The seeds are written by tests/core/import/make-kdbx.py --fuzz-corpus.

#include "FuzzSupport.h"

#include "core/crypto/SodiumLibrary.h"
#include "core/import/KdbxPayload.h"
#include "core/import/KdbxReader.h"

#include <optional>

using namespace nimbral;
using namespace nimbral::import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t part = fuzz::takeByte(data, size);
    const QByteArrayView input = fuzz::bytes(data, size);
    KdbxLimits limits;
    limits.maxArgon2MemoryBytes = 64 * 1024;
    limits.maxArgon2Iterations = 2;
    limits.maxArgon2Parallelism = 2;
    limits.maxAesKdfRounds = 1000;
    limits.maxPayloadBytes = 16 * 1024 * 1024;
    ImportResult result;
    try {
        if (part % 2 == 0) {
            result = readKdbx(input, QStringLiteral("fuzz"), std::nullopt, limits);
        } else {
            result = kdbx::readPayload(input, *SodiumLibrary::load());
        }
    } catch (const KdbxException&) {
        return 0;
    }
    const qsizetype most = part % 2 == 0 ? limits.maxPayloadBytes : input.size();
    for (const ImportedItem& item : result.items) {
        for (const ImportedAttachment& attachment : item.attachments) {
            fuzz::check(attachment.data.size() <= most, "an attachment larger than its source");
        }
    }
    for (const SkippedItem& skipped : result.skipped) {
        fuzz::check(skipped.code == u"DELETED", "an item skipped for another reason than the bin");
    }
    return 0;
}
