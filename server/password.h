// The stored form of the device password and the rules around it, free of any Windows type.
//
// The password is never kept: only a random 16-byte salt and PBKDF2-HMAC-SHA-256 of the salt and
// the password in upper case (its UTF-16 little-endian bytes), 32 bytes, stored together as the
// 48-byte "PasswordDigest" value. The derivation itself uses the platform's cryptography
// (password_win.cpp); this file holds the record, the comparison and the delay that slows down
// guessing over the link. Pure functions; any thread may call them.
#pragma once

#include "link/requests.h"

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
// to a minute; an accepted LOGIN resets the count.
inline constexpr uint32_t kLoginDelayCapMs = link::kLoginDelayCapMs;
uint32_t login_failure_delay_ms(uint32_t failures_in_a_row);

// A session that fails this many LOGINs is ended; the peer must connect again, and its source
// keeps its count, so the delays go on doubling across sessions.
inline constexpr uint32_t kLoginFailuresPerSession = 3;
inline constexpr size_t kThrottleSources = 64;
// A source's failures are forgotten after this long without a new one.
inline constexpr uint64_t kThrottleForgetMs = 3600000;

// Failures in a row per source (a peer's IPv4 address; a serial link is one source). The table
// is fixed. A source whose failures are forgotten frees its entry; while every entry is taken,
// new sources share one more entry, so that a guesser with many addresses gets the growing delay
// too instead of pushing the others out of the table. Session thread only.
class LoginThrottle {
  public:
    // Records a failure of `source` at now_ms; the delay before answering it.
    uint32_t fail(uint32_t source, uint64_t now_ms);
    // An accepted LOGIN clears the source's count.
    void succeed(uint32_t source);
    uint32_t failures(uint32_t source, uint64_t now_ms) const;

  private:
    struct Entry {
        uint32_t source = 0;
        uint32_t failures = 0;
        uint64_t last_ms = 0;
    };
    Entry* entry_for(uint32_t source, uint64_t now_ms);
    const Entry* find(uint32_t source) const;

    std::array<Entry, kThrottleSources> entries_{};
    Entry shared_{}; // every source the full table holds no entry for
};

} // namespace orv::server
