// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace nimbral::server {

// An answer: status and JSON body, members in the order the client reads them.
struct Answer {
    int status = 200;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // When set, sent instead of `body` (an answer written without a JSON tree).
    QByteArray raw;
    // For 429: the seconds until the client may try again (0: one interval of the sign-in limit).
    long long retryAfterSeconds = 0;
};

}  // namespace nimbral::server
