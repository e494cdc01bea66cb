// Beginning and ending sessions, and the timer's session rules.
#include "server/session_control_win.h"

#include "win/socket.h"

namespace orv::server {
namespace {

uint32_t peer_address(SOCKET s) {
    sockaddr_in a{};
    int len = sizeof a;
    if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return a.sin_addr.s_addr;
}

void reset_record(SessionRecord& r, uint32_t peer) {
    r.idle_ticks = 0;
    r.age_ticks = 0;
    r.spoke = 0;
    r.logged_in = 0;
    r.login_failures = 0;
    r.peer = peer;
    r.generation.fetch_add(1);
}

uint32_t idle_limit_ticks(ServerState& state) {
    std::lock_guard<std::mutex> g(state.settings_lock);
    return state.settings.idle_limit_seconds * (1000 / kLinkTimerMs);
}

} // namespace

bool begin_socket_session(ServerState& state, SOCKET s) {
    win::Socket owned(s);
    SessionRecord& r = state.session;
    std::lock_guard<std::mutex> g(r.begin_lock);
    if (state.connected()) return false;
    link::prepare_session_socket(s);
    // The session socket is an atomic the transport also ends sessions through; the previous
    // one (left open by DISCONNECT or shut down by the timer) is closed here.
    // The epoch first: a reader that sees the new socket also sees that its bytes start afresh.
    state.link.socket_epoch.fetch_add(1);
    win::Socket previous(state.link.session_socket.exchange(owned.release()));
    reset_record(r, peer_address(s));
    state.link.connected = 1;
    state.post_refresh();
    return true;
}

void begin_serial_session(ServerState& state) {
    reset_record(state.session, 0);
    state.session.spoke = 1;
    state.link.connected = 1;
    state.post_refresh();
}

void end_session(ServerState& state, SessionEnd how, bool session_thread) {
    bool serial = !is_socket_kind(state.comm_type());
    state.link.connected = 0;
    state.session.logged_in = 0;
    state.session.generation.fetch_add(1);
    if (serial) {
        if (how == SessionEnd::disconnect || how == SessionEnd::idle)
            state.link.serial_port.close();
        else if (how == SessionEnd::refused_payload)
            link::ServerByteSource(state.link).purge_receive();
    } else if (how != SessionEnd::disconnect) {
        if (session_thread) {
            win::Socket(state.link.session_socket.exchange(INVALID_SOCKET)).reset();
        } else {
            SOCKET s = state.link.session_socket.load();
            if (s != INVALID_SOCKET) shutdown(s, SD_BOTH);
        }
    }
    state.post_refresh();
}

void session_tick(ServerState& state) {
    SessionRecord& r = state.session;
    uint32_t idle = ++r.idle_ticks;
    uint32_t age = ++r.age_ticks;
    if (!state.connected()) return;
    if (!is_socket_kind(state.comm_type())) {
        if (idle > kSerialIdleTicks) end_session(state, SessionEnd::idle, false);
        return;
    }
    bool silent = !r.spoke && age > kFirstPacketTicks;
    bool no_login = state.password_required() && !r.logged_in && age > kLoginTicks;
    if (silent || no_login || idle > idle_limit_ticks(state))
        end_session(state, SessionEnd::idle, false);
}

} // namespace orv::server
