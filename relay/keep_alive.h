// Short TCP keep-alive for the relay's held connections.
//
// A held device exchanges no bytes while nobody is attached, and an attached viewer may go quiet
// for as long as its user looks away; a peer that vanishes without closing (a laptop that sleeps,
// a NAT mapping that expires, a device that loses power) would otherwise be noticed only by the
// system's default keep-alive, two hours later. Probes start after 20 s of silence, every 5 s,
// and 4 unanswered ones end the connection: a vanished peer is dropped within 40 s. Bytes left
// unacknowledged (the relay writing to a peer that is gone) end it after 45 s where the system
// allows a bound on that.
//
// Platform files: keep_alive_posix.cpp, keep_alive_win.cpp. Any thread may call it on a socket it
// owns; a setting the system refuses is left at its default.
#pragma once

#include <chrono>

#include "relay/net.h"

namespace orv::relay {

struct KeepAlive {
    std::chrono::seconds idle{20};    // silence before the first probe
    std::chrono::seconds interval{5}; // between probes
    int probes = 4;                   // unanswered probes that end the connection
    std::chrono::seconds give_up{45}; // unacknowledged bytes that end it
};

void keep_alive(asio::ip::tcp::socket& socket, const KeepAlive& k = {});

} // namespace orv::relay
