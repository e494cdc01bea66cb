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

const LoginThrottle::Entry* LoginThrottle::find(uint32_t source) const {
    for (const Entry& e : entries_)
        if (e.failures && e.source == source) return &e;
    return nullptr;
}

LoginThrottle::Entry* LoginThrottle::entry_for(uint32_t source, uint64_t now_ms) {
    for (Entry& e : entries_)
        if (e.failures && e.source == source) return &e;
    for (Entry& e : entries_)
        if (!e.failures || now_ms - e.last_ms >= kThrottleForgetMs) {
            e = Entry{source, 0, now_ms};
            return &e;
        }
    return &shared_;
}

uint32_t LoginThrottle::fail(uint32_t source, uint64_t now_ms) {
    Entry* slot = entry_for(source, now_ms);
    if (now_ms - slot->last_ms >= kThrottleForgetMs) slot->failures = 0;
    if (slot->failures < 0xFFFF) ++slot->failures;
    slot->last_ms = now_ms;
    return login_failure_delay_ms(slot->failures);
}

void LoginThrottle::succeed(uint32_t source) {
    for (Entry& e : entries_)
        if (e.failures && e.source == source) e = Entry{};
}

uint32_t LoginThrottle::failures(uint32_t source, uint64_t now_ms) const {
    const Entry* e = find(source);
    if (!e) {
        // A source without an entry counts in the shared one while the table is full.
        const bool full = std::all_of(entries_.begin(), entries_.end(), [&](const Entry& x) {
            return x.failures && now_ms - x.last_ms < kThrottleForgetMs;
        });
        e = full ? &shared_ : nullptr;
    }
    return e && now_ms - e->last_ms < kThrottleForgetMs ? e->failures : 0;
}

} // namespace orv::server
