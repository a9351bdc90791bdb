// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Request bodies of nimbral-sync. Every malformed body is a 400 ApiError, never another failure.

#include "FuzzSupport.h"

#include "server/ApiError.h"
#include "server/JsonBody.h"

#include <optional>

using namespace nimbral;
using nimbral::server::ApiError;
using nimbral::server::JsonBody;

namespace {

// Runs one read; a refusal must be the client's fault (400).
template <typename Read>
void refusedOrRead(Read read) {
    try {
        read();
    } catch (const ApiError& error) {
        fuzz::check(error.status() == 400, "a body refused with another status than 400");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JsonBody> body;
    refusedOrRead([&] { body = JsonBody::parse(fuzz::bytes(data, size).toByteArray()); });
    if (!body) {
        return 0;
    }
    for (const char* key : {"email", "authPassword", "baseVersion", "encryptedBlob", ""}) {
        refusedOrRead([&] { body->text(key, 64); });
        refusedOrRead([&] { body->integer(key); });
    }
    refusedOrRead([&] { body->takeText("encryptedBlob", 1 << 20); });
    // Reading a member again after it was taken out.
    refusedOrRead([&] { body->text("encryptedBlob", 1 << 20); });
    return 0;
}
