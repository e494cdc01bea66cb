// Pacing, rotation, batching and reply bounds of the viewer's session.
#include "viewer/session/session_rules.h"

#include <algorithm>
#include <cstring>

#include "link/bytes.h"
#include "link/packet.h"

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

size_t build_input_batch(std::span<const uint8_t> events, std::span<uint8_t, kBatchBufferSize> out,
                         size_t& taken) {
    taken = std::min(events.size() / kInputEventSize, kMaxBatchEvents);
    uint8_t* p = out.data();
    orv::link::put_command_packet(p, kInputBatchCode);
    orv::link::put_u32(p + 4, uint32_t(taken));
    std::memcpy(p + 8, events.data(), taken * kInputEventSize);
    return 8 + taken * kInputEventSize;
}

bool listing_fits(uint32_t count, uint32_t names_size, size_t capacity) {
    const uint64_t need = 8 + uint64_t(count) * 20 + names_size;
    return need <= capacity;
}

} // namespace orv::session
