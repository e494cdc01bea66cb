// The password record, its constant-time comparison and the failed-login delay.
#include "server/password.h"

#include <algorithm>

namespace orv::server {

std::array<uint8_t, kPasswordDigestValueBytes> encode_digest_value(const PasswordDigest& d) {
    std::array<uint8_t, kPasswordDigestValueBytes> out{};
    std::copy(d.salt.begin(), d.salt.end(), out.begin());
    std::copy(d.digest.begin(), d.digest.end(), out.begin() + kSaltBytes);
    return out;
}

std::optional<PasswordDigest> decode_digest_value(std::span<const uint8_t> raw) {
    if (raw.size() != kPasswordDigestValueBytes) return std::nullopt;
    PasswordDigest d;
    std::copy(raw.begin(), raw.begin() + kSaltBytes, d.salt.begin());
    std::copy(raw.begin() + kSaltBytes, raw.end(), d.digest.begin());
    return d;
}

bool digests_equal(std::span<const uint8_t, kDigestBytes> a,
                   std::span<const uint8_t, kDigestBytes> b) {
    volatile uint8_t diff = 0;
    for (size_t i = 0; i < kDigestBytes; ++i)
        diff = diff | uint8_t(a[i] ^ b[i]);
    return diff == 0;
}

uint32_t login_failure_delay_ms(uint32_t failures_in_a_row) {
    if (failures_in_a_row == 0) return 0;
    uint32_t delay = 1000;
    for (uint32_t i = 1; i < failures_in_a_row && delay < kLoginDelayCapMs; ++i)
        delay *= 2;
    return std::min(delay, kLoginDelayCapMs);
}

} // namespace orv::server
