// The rules a device's opening answers are held to, shared by every program that greets a device
// (the viewer's handshake, the relay, the command line) so that each accepts the same devices.
//
// The HELLO rule: a device that is busy answers HELLO with PING packets until it is ready; after
// such a run, whatever reply ends it is taken as the answer. A run longer than kMaxHelloPings is a
// device that will never be ready (or one holding its peer on purpose).
//
// The screen rule: the frame buffers are sized from the device's words alone, so a depth the
// frame codec does not carry, or a side beyond any real device, is refused rather than allocated.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>

#include "link/records.h"

namespace orv::link {

inline constexpr int kMaxHelloPings = 64;

// Takes the replies to HELLO one by one (the packet code a reply reader gives, 0 for a damaged
// packet) and says when the answer is complete.
class HelloAnswer {
  public:
    enum class State {
        reading,  // another reply is due
        accepted, // ACK, or a run of PINGs and the reply that ended it
        refused,  // anything else first, or PINGs without end
    };
    State feed(uint8_t code);
    State state() const { return state_; }
    int pings() const { return pings_; }

  private:
    State state_ = State::reading;
    int pings_ = 0;
};

// 2, 4, 8 or 16 bits per pixel.
bool screen_depth_valid(uint32_t bpp);
// The block's main screen has a valid depth and sides; its alternate screen is absent (depth 0)
// or has a valid depth and sides too.
bool device_screen_valid(const DeviceInfoBlock& info);

} // namespace orv::link
