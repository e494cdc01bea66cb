// The device server's links: opening the link its CommType names (TCP listener on 1899 with the
// UDP discovery socket on 1903, IrDA listener, COM or USB serial port), the 500 ms timer that
// accepts viewers, applies the session rules (session_control_win.h) and reopens lost ports, the
// dial-out thread that connects to listening viewers, and the discovery thread.
//
// Threads: find_usb_port, open_link, timer_tick on the GUI thread; dial_out_thread and
// discovery_thread are threads of their own.
#pragma once

#include "server/server_state_win.h"

namespace orv::server {

// Discovery replies per second, all senders together: a 4-byte request earns a 288-byte reply, so
// the device must not become an amplifier for forged requests.
inline constexpr uint32_t kDiscoveryRepliesPerSecond = 4;

// Sets state.usb_port from the first of the five driver keys that has an "Index" value.
void find_usb_port(ServerState& state);
// Closes the current link and opens the one `comm_type` names.
void open_link(ServerState& state, uint32_t comm_type, uint32_t com_port);
// Closes every link at shutdown (a COM port is purged first).
void close_links(ServerState& state);
// The main window's WM_TIMER, every kLinkTimerMs.
void timer_tick(ServerState& state);

DWORD dial_out_thread(void* state);
DWORD discovery_thread(void* state);

} // namespace orv::server
