// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QCoroTask>

#include <string>

namespace nimbral::server {

struct ServiceContext;

// Argon2id on the service's worker pool, so that a sign-in does not hold up every other
// connection.
QCoro::Task<std::string> hashOnPool(ServiceContext& context, std::string password);

// Whether `password` matches `storedHash`. An empty stored hash checks against no one's password:
// as slow as a real check, and never true.
QCoro::Task<bool> verifyOnPool(ServiceContext& context, std::string storedHash,
                               std::string password);

}  // namespace nimbral::server
