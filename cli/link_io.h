// The byte stream orv speaks the link over: a TCP socket or a serial port, opened by the
// platform files (platform_posix.cpp, platform_win.cpp) and used by the portable session code.
//
// Reads are exact: read() delivers all n bytes or reports why not, so every caller states the
// size it expects before anything arrives. One thread uses a link at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::cli {

enum class Io : uint8_t {
    ok,
    timeout, // no byte arrived for timeout_ms
    closed,  // the peer closed the link or the link failed
};

class Link {
  public:
    virtual ~Link() = default;
    // Writes all n bytes.
    virtual Io write(const uint8_t* data, size_t n) = 0;
    // Reads exactly n bytes; gives up when the link is silent for timeout_ms.
    virtual Io read(uint8_t* data, size_t n, int timeout_ms) = 0;
    // Drops whatever has arrived and not been read (a serial line's leftovers).
    virtual void drain() = 0;
    virtual bool serial() const = 0;
};

} // namespace orv::cli
