// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

namespace nimbral::server {

// One line on standard error with a UTC time stamp. Callers pass only fixed texts, request
// methods, route paths and status codes: never bodies, query strings, tokens, passwords, e-mail
// addresses or database URLs.
void logLine(const QString& text);

}  // namespace nimbral::server
