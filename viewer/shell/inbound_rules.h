// Devices that dial in wait, greeted, until they answer. A peer that connects and then says
// nothing costs the connection manager a place in this table and nothing more: the GUI thread
// greets each new connection with HELLO and goes on, and handshakes only a connection whose
// answer has arrived. One address holds at most a few places, so a single host cannot keep real
// devices out, and a greeting not answered in time is given up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv::shell {

inline constexpr size_t kMostWaitingDevices = 16;
inline constexpr size_t kMostWaitingPerAddress = 2;
inline constexpr uint32_t kGreetingDeadlineMs = 10000;

// Whether one more connection from `address` may wait, beside the addresses of those waiting.
bool inbound_admits(std::span<const uint32_t> waiting_addresses, uint32_t address);

// Whether a greeting sent at `since_ms` has waited past its deadline at `now_ms` (tick counts
// that wrap).
inline bool greeting_expired(uint32_t since_ms, uint32_t now_ms) {
    return now_ms - since_ms >= kGreetingDeadlineMs;
}

} // namespace orv::shell
