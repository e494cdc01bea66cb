// An owning wrapper for a Winsock socket (closesocket), with the move and reset rules of the
// handle wrappers (handle.h): closed exactly once, empty after a move, INVALID_SOCKET is empty.
//
// Thread use: a plain value. A socket that one thread may close while another blocks in recv on
// it needs an owner that coordinates the two (the server's session socket is an atomic for that
// reason); this wrapper does not.
#pragma once

#include <winsock2.h>

#include <atomic>

#include "win/handle.h"

namespace orv::win {

struct SocketTraits {
    using value_type = SOCKET;
    static SOCKET empty() noexcept { return INVALID_SOCKET; }
    static bool valid(SOCKET s) noexcept { return s != INVALID_SOCKET; }
    static void close(SOCKET s) noexcept { closesocket(s); }
};

using Socket = Unique<SocketTraits>;

// Makes `s` non-blocking; false when Winsock refuses.
inline bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// Sends small requests at once (no Nagle delay): a click's frame request must not wait for the
// peer's delayed acknowledgement of the last one, about 40 ms on a quiet link.
inline bool set_no_delay(SOCKET s) {
    BOOL on = TRUE;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) ==
           0;
}

// Waits up to `ms` for `s` to become writable (a non-blocking connect completing, room to send):
// 0 when it did, otherwise why not: the socket's own error (SO_ERROR, as a refused connect
// reports it), or WSAETIMEDOUT when the time passed or the socket gave no reason.
inline int wait_writable_error(SOCKET s, DWORD ms) {
    fd_set w, e;
    FD_ZERO(&w);
    FD_ZERO(&e);
    FD_SET(s, &w);
    FD_SET(s, &e);
    timeval tv{long(ms / 1000), long(ms % 1000) * 1000};
    if (select(0, nullptr, &w, &e, &tv) <= 0) return WSAETIMEDOUT;
    if (FD_ISSET(s, &w)) return 0;
    int error = 0, len = sizeof error;
    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len);
    return error ? error : WSAETIMEDOUT;
}

// Connects the non-blocking socket `s` to `to`, waiting up to `ms` for the connect to complete: 0
// when it did, otherwise why not (as wait_writable_error, or the error connect gave at once).
inline int connect_within(SOCKET s, const sockaddr* to, int length, DWORD ms) {
    if (::connect(s, to, length) == 0) return 0;
    const int e = WSAGetLastError();
    if (e != 0 && e != WSAEWOULDBLOCK && e != WSAEINVAL && e != WSAEISCONN) return e;
    return wait_writable_error(s, ms);
}

// As connect_within, and also gives up within one slice of 10 ms once `abort` is set (a Cancel
// must not wait out a silent address): WSAEINTR then.
inline int connect_within(SOCKET s, const sockaddr* to, int length, DWORD ms,
                          const std::atomic<bool>& abort) {
    constexpr DWORD kSliceMs = 10;
    if (abort) return WSAEINTR;
    if (::connect(s, to, length) == 0) return 0;
    const int e = WSAGetLastError();
    if (e != 0 && e != WSAEWOULDBLOCK && e != WSAEINVAL && e != WSAEISCONN) return e;
    const DWORD start = GetTickCount();
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) return WSAETIMEDOUT;
        const int error = wait_writable_error(s, ms - spent < kSliceMs ? ms - spent : kSliceMs);
        if (error != WSAETIMEDOUT) return error;
        if (abort) return WSAEINTR;
    }
}

// The same wait as a yes or no.
inline bool wait_writable(SOCKET s, DWORD ms) {
    return wait_writable_error(s, ms) == 0;
}

} // namespace orv::win
