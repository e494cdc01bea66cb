// Pacing and rotation of the viewer's session.
#include "viewer/session/session_rules.h"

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

static uint32_t held_refresh(uint32_t refresh) { return std::clamp<uint32_t>(refresh, 1, 18); }

uint32_t frame_interval_ms(uint32_t refresh) { return 1000 / held_refresh(refresh); }

bool minimized_pass_due(uint32_t frame_counter, uint32_t refresh) {
    return frame_counter % (2 * held_refresh(refresh)) == 0;
}

bool palette_check_due(uint32_t frame_counter, uint32_t refresh) {
    return frame_counter % held_refresh(refresh) == 0;
}

} // namespace orv::session
