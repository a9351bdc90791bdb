// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "server/EmailAddress.h"

#include <string>

namespace nimbral::server {

// Throws ApiError 400 PASSWORD_TOO_SHORT for a password of fewer than 6 characters.
void checkNewPassword(const std::string& password);

}  // namespace nimbral::server
