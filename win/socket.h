// An owning wrapper for a Winsock socket (closesocket), with the move and reset rules of the
// handle wrappers (handle.h): closed exactly once, empty after a move, INVALID_SOCKET is empty.
//
// Thread use: a plain value. A socket that one thread may close while another blocks in recv on
// it needs an owner that coordinates the two (the server's session socket is an atomic for that
// reason); this wrapper does not.
#pragma once

#include <winsock2.h>

#include "win/handle.h"

namespace orv::win {

struct SocketTraits {
    using value_type = SOCKET;
    static SOCKET empty() noexcept { return INVALID_SOCKET; }
    static bool valid(SOCKET s) noexcept { return s != INVALID_SOCKET; }
    static void close(SOCKET s) noexcept { closesocket(s); }
};

using Socket = Unique<SocketTraits>;

} // namespace orv::win
