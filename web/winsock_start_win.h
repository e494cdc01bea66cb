// Winsock started once for the console's own sockets (the device links and discovery), which may
// open before the server's event loop has started it.
#pragma once

#include <winsock2.h>

namespace orv::web {

inline bool winsock_started() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

} // namespace orv::web
