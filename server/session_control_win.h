// The one owner of a session's beginning and end.
//
// A session begins when the timer accepts a viewer or the dial-out connects to one (socket
// kinds), or at HELLO on a serial link; it ends at DISCONNECT, at a request outside the password
// gate, at a payload too long to skip, after too many refused LOGINs, from the Disconnect menu,
// and by the timer's rules below. The transport ends a socket session on its own when the peer
// closes, a read fails or an operation stalls (server/server_transport_win.h). Every beginning and
// every end changes the session's generation, so the session thread drops what the previous
// session held before it serves the next one.
//
// Timer rules (every 500 ms, GUI thread): a serial session without a valid packet for 5.5 s ends
// and its port is reopened; a socket session ends when its first packet has not come within
// kFirstPacketTicks, when a password is required and no LOGIN was accepted within
// kLoginTicks, or when no valid packet came for the "IdleLimit" setting.
//
// Threads: begin_socket_session on the GUI thread (accept) and the dial-out thread;
// begin_serial_session and ends with `session_thread` true on the session thread; the other ends
// and session_tick on the GUI thread. Ends from the GUI thread only shut a socket down: the
// session thread, which may be inside a read on it, closes it when the read returns.
#pragma once

#include "server/server_state_win.h"

namespace orv::server {

inline constexpr uint32_t kSerialIdleTicks = 10;  // ended above this: about 5.5 s
inline constexpr uint32_t kFirstPacketTicks = 12; // 6 s to send the first request
inline constexpr uint32_t kLoginTicks = 120;      // 60 s to log in when a password is required

enum class SessionEnd {
    disconnect,      // DISCONNECT: the socket stays open (the next accept replaces it)
    gate,            // a request outside the password gate
    refused_payload, // a payload too long to skip
    login_failures,  // too many refused LOGINs
    menu,            // the Disconnect menu
    idle,            // the idle rules of the timer
};

// A new socket session; false (and s closed) when a session is connected already.
bool begin_socket_session(ServerState& state, SOCKET s);
// HELLO on a serial link while no session is marked.
void begin_serial_session(ServerState& state);
// Ends the current session; `session_thread` tells which thread is calling (see above).
void end_session(ServerState& state, SessionEnd how, bool session_thread);
// The timer's session rules; called on every tick.
void session_tick(ServerState& state);

} // namespace orv::server
