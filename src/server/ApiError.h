// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <exception>
#include <string>

namespace nimbral::server {

// A refusal that the client sees as {"error": code, "message": message} with an HTTP status.
// Messages are fixed English texts for people reading the client's diagnostics; they never echo
// what the request contained.
class ApiError : public std::exception {
public:
    ApiError(int status, std::string code, std::string message);

    int status() const { return _status; }
    const std::string& code() const { return _code; }
    const std::string& message() const { return _message; }
    const char* what() const noexcept override { return _code.c_str(); }
    // For 429: when the client may try again, in seconds (0: not known).
    long long retryAfterSeconds() const { return _retryAfterSeconds; }

    static ApiError invalidRequest(const std::string& message);
    static ApiError unauthorized();
    static ApiError invalidCredentials(int status);
    static ApiError notFound(const std::string& code, const std::string& message);
    static ApiError versionConflict();
    static ApiError rateLimited(long long retryAfterSeconds);
    static ApiError internal();

private:
    int _status;
    std::string _code;
    std::string _message;
    long long _retryAfterSeconds = 0;
};

}  // namespace nimbral::server
