// SPDX-FileCopyrightText: 2027 The Nimbral developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>
#include <string>

namespace nimbral::server {

struct Email {
    std::string text;  // as given, trimmed and in Unicode's NFKC form
    std::string key;   // case-folded too: one account per address however it is written
};

// The one form in which an e-mail address names an account, for sign-in, the administrator's
// commands and lookups alike. Characters that look alike or show as nothing must not make a
// second account that passes for someone else's, so the address is refused (none) when it holds
// a control, format (zero-width, direction marks), private-use, unassigned or space character,
// or when its local part or a label of its domain mixes scripts (a Latin address with a Cyrillic
// "с"; Han with the kana, Bopomofo or Hangul counts as one script). Otherwise it needs one "@"
// with text on both sides.
std::optional<Email> normalizedEmail(const QString& raw);

// Throws ApiError 400 INVALID_EMAIL unless normalizedEmail takes the text.
Email parseEmail(const std::string& raw);

}  // namespace nimbral::server
