// Per-address counts and the secret's per-source delays.
#include "relay/source_limits.h"

#include <algorithm>

namespace orv::relay {

bool AddressCounts::take(uint32_t address) {
    uint32_t& n = held_[address];
    if (n >= limit_) {
        // With a limit of 0, operator[] has just inserted an empty entry; erasing it keeps only
        // holding addresses in the map.
        if (n == 0) held_.erase(address);
        return false;
    }
    ++n;
    return true;
}

void AddressCounts::give_back(uint32_t address) {
    auto it = held_.find(address);
    if (it == held_.end()) return;
    if (--it->second == 0) held_.erase(it);
}

uint32_t AddressCounts::held(uint32_t address) const {
    auto it = held_.find(address);
    return it == held_.end() ? 0 : it->second;
}

uint32_t SecretThrottle::delay_ms(uint32_t failures) const {
    if (failures == 0) return 0;
    uint64_t delay = first_delay_ms_;
    // Stopping at the cap keeps a long run from overflowing: 1000 ms becomes 4000 after the third
    // failure and, with a 16000 cap, stays at 16000 from the fifth.
    for (uint32_t i = 1; i < failures && delay < cap_ms_; ++i)
        delay *= 2;
    return uint32_t(std::min<uint64_t>(delay, cap_ms_));
}

uint64_t SecretThrottle::wait_ms(uint32_t source, uint64_t now_ms) const {
    const Entry* e = find(*this, source, now_ms);
    // With the table full, find() returns the overflow entry even when it is free or forgotten,
    // hence the second check.
    if (!e || !live(*e, now_ms)) return 0;
    const uint64_t due = e->last_ms + delay_ms(e->failures);
    return due > now_ms ? due - now_ms : 0;
}

uint32_t SecretThrottle::fail(uint32_t source, uint64_t now_ms) {
    Entry* e = find(*this, source, now_ms);
    if (!e) {
        // A null from find() means it saw a free or forgotten entry at this same now_ms, so the
        // search cannot reach end().
        e = &*std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& x) { return !live(x, now_ms); });
        *e = Entry{source, 0, now_ms};
    } else if (!live(*e, now_ms)) {
        e->failures = 0; // the overflow entry, quiet long enough to start again
    }
    if (e->failures < 0xFFFF) ++e->failures;
    e->last_ms = now_ms;
    return e->failures;
}

} // namespace orv::relay
