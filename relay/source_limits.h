// What one source address may hold of the relay, and how fast it may guess the shared secret.
//
// Everything a peer can open costs the relay a place or a slot of its opening exchange; a host
// that is counted per address cannot take all of them and starve the others. The counters are
// keyed by IPv4 address (the relay listens on IPv4 only; first octet in the lowest byte, as the
// list records carry it).
//
// The secret is guarded against guessing by answering each source's checks no faster than its
// failures allow: after a wrong secret the source's next check waits (1 s after the first
// failure, doubling up to 16 s), so one address gets at most a few hundred guesses an hour however
// many connections it opens. A right secret is not slowed beyond that wait, and does not wipe the
// count (a guesser behind the same address as the user would gain from it); a source's failures
// are forgotten after ten quiet minutes. The table is fixed: when it is full, new sources share
// one overflow entry, so a guesser with many addresses is slowed as one.
//
// Pure and single-threaded: the relay's event loop owns one of each; times are passed in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace orv::relay {

// Connections or places held per address, up to a limit each.
class AddressCounts {
  public:
    explicit AddressCounts(uint32_t limit) : limit_(limit) {}
    // Counts one more for `address`; false (nothing counted) when it already holds the limit.
    bool take(uint32_t address);
    // Gives back one taken by take().
    void give_back(uint32_t address);
    uint32_t held(uint32_t address) const;

  private:
    uint32_t limit_;
    std::unordered_map<uint32_t, uint32_t> held_; // only addresses that hold something
};

inline constexpr uint32_t kSecretDelayCapMs = 16000;
inline constexpr uint64_t kSecretForgetMs = 600000;
inline constexpr size_t kSecretSources = 256;

class SecretThrottle {
  public:
    // first_delay_ms: the wait after a source's first failure (it doubles up to the cap).
    explicit SecretThrottle(uint32_t first_delay_ms = 1000, uint32_t cap_ms = kSecretDelayCapMs)
        : first_delay_ms_(first_delay_ms), cap_ms_(cap_ms) {}
    // Milliseconds before a secret from `source` may be checked (0: now).
    uint64_t wait_ms(uint32_t source, uint64_t now_ms) const;
    // Records a wrong secret from `source` checked at now_ms; the source's failures in a row.
    uint32_t fail(uint32_t source, uint64_t now_ms);
    // The delay that follows the n-th failure in a row.
    uint32_t delay_ms(uint32_t failures) const;

  private:
    struct Entry {
        uint32_t source = 0;
        uint32_t failures = 0; // 0: free
        uint64_t last_ms = 0;  // when the last failure was checked
    };
    static bool live(const Entry& e, uint64_t now_ms) {
        return e.failures && now_ms - e.last_ms < kSecretForgetMs;
    }
    // The source's own live entry; else none while the table has room; else the shared overflow.
    template <class Self> static auto find(Self& self, uint32_t source, uint64_t now_ms) {
        bool room = false;
        for (auto& e : self.entries_) {
            if (!live(e, now_ms))
                room = true;
            else if (e.source == source)
                return &e;
        }
        return room ? nullptr : &self.overflow_;
    }

    uint32_t first_delay_ms_, cap_ms_;
    std::array<Entry, kSecretSources> entries_{};
    Entry overflow_; // every source that found the table full
};

} // namespace orv::relay
