// The password's one-way digest through the system's cryptography (CNG): PBKDF2 with HMAC-SHA-256
// over the UTF-16 little-endian bytes of the text in upper case, and fresh random salts. Any
// thread may call these.
#pragma once

#include "server/password.h"

#include <optional>
#include <string>

namespace orv::server {

// The digest of `text` (any letter case) under `salt`; nothing when the system cannot derive it.
std::optional<std::array<uint8_t, kDigestBytes>>
derive_digest(const std::u16string& text, const std::array<uint8_t, kSaltBytes>& salt);
// A new record for `text` with a new random salt.
std::optional<PasswordDigest> new_password_digest(const std::u16string& text);
// True when `text` (any letter case) is the password the record was made from.
bool password_matches(const PasswordDigest& stored, const std::u16string& text);

} // namespace orv::server
