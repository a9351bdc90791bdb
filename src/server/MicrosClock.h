// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <string>

namespace nimbral::server {

// Microseconds since the Unix epoch. Every expiry and rate-limit decision reads time through one
// of these, so tests can move time forward instead of sleeping. The service keeps plain UTC
// microseconds (they are what its database stores and what it does arithmetic on), so it has
// its own clock rather than the vault's local-or-UTC Timestamp clock.
using MicrosClock = std::function<qint64()>;

MicrosClock systemClock();

// An instant as ISO-8601 UTC text: milliseconds, three more digits when the microseconds are not
// zero, and "Z" (2025-03-14T09:26:53.589Z).
std::string isoUtc(qint64 micros);

}  // namespace nimbral::server
