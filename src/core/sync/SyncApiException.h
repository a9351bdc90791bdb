// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace nimbral {

// The sync service said no: its `error` code (or "HTTP_" + status when it gave none), the HTTP
// status and its `message`, which is kept but never shown.
class SyncApiException : public std::runtime_error {
public:
    SyncApiException(QString error, int statusCode, std::optional<QString> message = std::nullopt)
        : std::runtime_error(textForm(error, statusCode)),
          _error(std::move(error)),
          _statusCode(statusCode),
          _message(std::move(message)) {}

    const QString& error() const { return _error; }
    int statusCode() const { return _statusCode; }
    const std::optional<QString>& message() const { return _message; }

    // "SyncApiException(401, UNAUTHORIZED)"
    static std::string textForm(const QString& error, int statusCode) {
        return "SyncApiException(" + std::to_string(statusCode) + ", " + error.toStdString() + ")";
    }

private:
    QString _error;
    int _statusCode;
    std::optional<QString> _message;
};

// No answer in time, or no answer at all (refused connection, DNS, TLS). Callers treat it like
// a malformed answer (FormatException): a lost connection.
class SyncConnectionException : public std::runtime_error {
public:
    explicit SyncConnectionException(const std::string& reason)
        : std::runtime_error("SyncConnectionException: " + reason) {}
};

}  // namespace nimbral
