#pragma once

#include <string>

namespace nimbral::server {

struct Email {
    std::string text;  // trimmed, as given
    std::string key;   // lower-cased: one account per address whatever its case
};

// Throws ApiError 400 INVALID_EMAIL unless the text looks like one address.
Email parseEmail(const std::string& raw);
// Throws ApiError 400 PASSWORD_TOO_SHORT for a password of fewer than 6 characters.
void checkNewPassword(const std::string& password);

}  // namespace nimbral::server
