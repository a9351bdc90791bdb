// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "server/Credentials.h"

#include "server/ApiError.h"

#include <QList>
#include <QString>

namespace nimbral::server {

namespace {

constexpr int minPasswordLength = 6;

}  // namespace

void checkNewPassword(const std::string& password) {
    if (QString::fromStdString(password).toUcs4().size() < minPasswordLength) {
        throw ApiError(400, "PASSWORD_TOO_SHORT", "A sync password needs at least 6 characters.");
    }
}

}  // namespace nimbral::server
