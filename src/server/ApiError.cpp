// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/ApiError.h"

#include <utility>

namespace nimbral::server {

// Builds the refusals the service sends, each factory tying an HTTP status to an error code and a
// message. Callers choose the text only for invalid requests and missing items; the others have
// fixed wording.
ApiError::ApiError(int status, std::string code, std::string message)
    : _status(status), _code(std::move(code)), _message(std::move(message)) {}

ApiError ApiError::invalidRequest(const std::string& message) {
    return ApiError(400, "INVALID_REQUEST", message);
}

ApiError ApiError::unauthorized() {
    return ApiError(401, "UNAUTHORIZED", "The session is missing, expired or ended.");
}

// The status is left to the caller, while code and message stay the same and do not tell which of
// the two was wrong.
ApiError ApiError::invalidCredentials(int status) {
    return ApiError(status, "INVALID_CREDENTIALS", "Wrong e-mail or sync password.");
}

ApiError ApiError::notFound(const std::string& code, const std::string& message) {
    return ApiError(404, code, message);
}

ApiError ApiError::versionConflict() {
    return ApiError(409, "VERSION_CONFLICT", "The cloud already holds a newer vault version.");
}

ApiError ApiError::rateLimited(long long retryAfterSeconds) {
    ApiError error(429, "RATE_LIMITED", "Too many attempts. Try again later.");
    // The constructor takes no waiting time, so it is set afterwards; other errors keep 0.
    error._retryAfterSeconds = retryAfterSeconds;
    return error;
}

ApiError ApiError::internal() {
    return ApiError(500, "INTERNAL_ERROR", "The service could not complete the request.");
}

}  // namespace nimbral::server
