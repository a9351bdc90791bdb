// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Chat payloads from the service, in every form clients send. The decoders refuse nothing: they
// answer "none" or a text, and never throw.

#include "FuzzSupport.h"

#include "app/chats/ChatPayloadDecoders.h"

#include <QString>

using namespace nimbral;

namespace {

void checkDecoded(const std::optional<DecodedChatPayload>& decoded) {
    fuzz::check(!decoded || !decoded->text.trimmed().isEmpty(), "a decoded payload without text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const std::optional<QString> ciphertext = _decodeEncryptedChatEnvelope(text);
    fuzz::check(!ciphertext || (!ciphertext->isEmpty() && *ciphertext == ciphertext->trimmed()),
                "an envelope with an empty or untrimmed ciphertext");
    checkDecoded(_decodePlainChatPayload(text));
    checkDecoded(_decodeLegacyChatPayload(text));
    return 0;
}
