// Pacing and rotation of the viewer's session.
#include "viewer/session/session_rules.h"

#include "link/commands.h"

#include <algorithm>
#include <cstring>

namespace orv::session {

uint32_t ActiveSyncRotation::next() {
    constexpr uint32_t first = ipv4(192, 168, 55, 101);
    constexpr uint32_t loopback = ipv4(127, 0, 0, 1);
    constexpr uint32_t link_local = ipv4(169, 254, 2, 1);
    previous_ = previous_ == first ? loopback : previous_ == loopback ? link_local : first;
    return previous_;
}

static uint32_t held_refresh(uint32_t refresh) {
    return std::clamp<uint32_t>(refresh, 1, 18);
}

uint32_t frame_interval_ms(uint32_t refresh) {
    return 1000 / held_refresh(refresh);
}

bool prompts_frame(uint8_t input_code) {
    return link::is_input_code(input_code) && input_code != link::kMouseMove;
}

PaceStep pace_step(uint32_t now, uint32_t due, uint32_t prompted) {
    const int32_t to_due = int32_t(due - now);
    // The scheduled pass also serves a prompt whose settling time has passed (see pace).
    if (to_due <= 0) return {PaceStep::Kind::scheduled_pass, 0};
    if (prompted != 0) {
        const int32_t to_prompt = int32_t(prompted + kPromptSettleMs - now);
        if (to_prompt <= 0) return {PaceStep::Kind::prompted_pass, 0};
        if (to_prompt < to_due) return {PaceStep::Kind::sleep, uint32_t(to_prompt)};
    }
    return {PaceStep::Kind::sleep, uint32_t(to_due)};
}

bool minimized_pass_due(uint32_t frame_counter, uint32_t refresh) {
    return frame_counter % (2 * held_refresh(refresh)) == 0;
}

bool palette_check_due(uint32_t frame_counter, uint32_t refresh) {
    return frame_counter % held_refresh(refresh) == 0;
}

} // namespace orv::session
