// Small pure rules of the viewer's session: ActiveSync address rotation, frame pacing and the
// minimized-window rate. Any thread may call these; ActiveSyncRotation is used by the GUI thread
// only.
#pragma once

#include "link/link_facts.h"

#include <cstddef>
#include <cstdint>

namespace orv::session {

// IPv4 addresses as in_addr.s_addr (first octet in the lowest byte).
constexpr uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | (uint32_t(b) << 8) | (uint32_t(c) << 16) | (uint32_t(d) << 24);
}
using orv::link::kDevicePort;

// Why a link could not be opened or connected (Link::failure), for the user to read.
enum class LinkFailure : uint8_t {
    none,
    unavailable,  // the kind cannot be used on this PC (no socket of its family)
    port_missing, // the COM or USB serial port does not exist
    port_in_use,  // another program holds the port
    port_failed,  // the port exists but could not be opened or set up
    refused,      // the address answered that nothing listens on the device port
    no_answer,    // the address did not answer within the connect wait
    unreachable,  // no route to the address
};

// Successive ActiveSync attempts cycle 192.168.55.101, 127.0.0.1, 169.254.2.1; the first
// attempt of a program run goes to the first.
class ActiveSyncRotation {
  public:
    uint32_t next();

  private:
    uint32_t previous_ = 0;
};

// Milliseconds slept before each frame pass: 1000 / refresh, with refresh held to 1..18 so that
// a zero or absurd refresh (an inbound window opened without definitions) never divides.
uint32_t frame_interval_ms(uint32_t refresh);
// A click or a key (every input but a pointer move) prompts a frame pass kPromptSettleMs after it
// is sent, when the schedule's own pass would come later: the device has drawn its answer by
// then, and the user does not wait out the refresh interval for it. Moves prompt nothing, so a
// drag keeps the configured rate.
inline constexpr uint32_t kPromptSettleMs = 8;
bool prompts_frame(uint8_t input_code);
// The pacing's next step at `now`, with the scheduled pass due at `due` and a prompt from an
// input sent at `prompted` (0: none): sleep `ms`, or make the scheduled or the prompted pass.
struct PaceStep {
    enum class Kind { sleep, scheduled_pass, prompted_pass } kind = Kind::sleep;
    uint32_t ms = 0;
};
PaceStep pace_step(uint32_t now, uint32_t due, uint32_t prompted);
// A minimized window talks to the device only on passes that are multiples of 2 x refresh.
bool minimized_pass_due(uint32_t frame_counter, uint32_t refresh);
// The 8-bit palette is checked on passes that are multiples of refresh (about once a second).
bool palette_check_due(uint32_t frame_counter, uint32_t refresh);

} // namespace orv::session
