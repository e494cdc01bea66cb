// The byte stream every client speaks the link over: a TCP socket, a serial port, a relay's
// attached stream or a test's scripted device. The Win32 links, the POSIX links and the tests
// implement it; the client core (handshake, requests, frames, transfers) uses nothing else.
//
// Reads are exact: read() delivers all n bytes or reports why not, so every caller states the
// size it expects before anything arrives, and every wait has a deadline. One thread uses a
// stream at a time.
#pragma once

#include "link/packet.h"

#include <cstddef>
#include <cstdint>

namespace orv::client {

enum class Io : uint8_t {
    ok,
    timeout, // no byte arrived for timeout_ms
    closed,  // the peer closed the link or the link failed
};

class ByteStream {
  public:
    virtual ~ByteStream() = default;
    // Writes all n bytes.
    virtual Io write(const uint8_t* data, size_t n) = 0;
    // Reads exactly n bytes; gives up when the link is silent for timeout_ms.
    virtual Io read(uint8_t* data, size_t n, int timeout_ms) = 0;
    // Drops whatever has arrived and not been read (a serial line's leftovers).
    virtual void drain() = 0;
    // A serial line: the device reopens its port after each session, and a damaged packet
    // purges what the line holds.
    virtual bool serial() const = 0;
    // How a damaged packet shifts this stream: a serial line is purged, unless it says otherwise
    // (a USB serial line drops one more byte).
    virtual link::SourceKind source_kind() const {
        return serial() ? link::SourceKind::com_port : link::SourceKind::socket;
    }
    // True when the peer closes the link within ms with nothing sent first (a device that hangs
    // up after refusing a password); a stream that cannot tell says false.
    virtual bool closes_within(int ms) {
        (void)ms;
        return false;
    }
};

} // namespace orv::client
