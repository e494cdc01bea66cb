// The stored form of the device password and the rules around it, free of any Windows type.
//
// The password is never kept: only a random 16-byte salt and PBKDF2-HMAC-SHA-256 of the salt and
// the password in upper case (its UTF-16 little-endian bytes), 32 bytes, stored together as the
// 48-byte "PasswordDigest" value. The derivation itself uses the platform's cryptography
// (password_win.cpp); this file holds the record, the comparison and the delay that slows down
// guessing over the link. Pure functions; any thread may call them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orv::server {

inline constexpr size_t kSaltBytes = 16;
inline constexpr size_t kDigestBytes = 32;
inline constexpr size_t kPasswordDigestValueBytes = kSaltBytes + kDigestBytes;
// PBKDF2 iterations: enough to make an offline guess costly, few enough that a LOGIN on a small
// device still answers well within the viewer's reply time-out.
inline constexpr uint32_t kPbkdf2Iterations = 20000;

struct PasswordDigest {
    std::array<uint8_t, kSaltBytes> salt{};
    std::array<uint8_t, kDigestBytes> digest{};
    bool operator==(const PasswordDigest&) const = default;
};

// The registry value: salt then digest. decode refuses any other length.
std::array<uint8_t, kPasswordDigestValueBytes> encode_digest_value(const PasswordDigest& d);
std::optional<PasswordDigest> decode_digest_value(std::span<const uint8_t> raw);

// Compares two digests in time independent of where they differ.
bool digests_equal(std::span<const uint8_t, kDigestBytes> a,
                   std::span<const uint8_t, kDigestBytes> b);

// Failed LOGINs are answered late: 1 s after the first failure in a row, doubling each time up
// to 8 s; an accepted LOGIN resets the count.
inline constexpr uint32_t kLoginDelayCapMs = 8000;
uint32_t login_failure_delay_ms(uint32_t failures_in_a_row);

} // namespace orv::server
