// The HELLO rule and the screen rule of a device's information block.
#include "link/handshake_rules.h"

#include "link/commands.h"

namespace orv::link {

namespace {
bool side_valid(uint32_t v) {
    return v >= 1 && v <= kMaxScreenSide;
}
} // namespace

HelloAnswer::State HelloAnswer::feed(uint8_t code) {
    if (state_ != State::reading) return state_;
    if (code != kPing)
        state_ = (pings_ > 0 || code == kAck) ? State::accepted : State::refused;
    else if (++pings_ > kMaxHelloPings)
        state_ = State::refused;
    return state_;
}

bool screen_depth_valid(uint32_t bpp) {
    return bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16;
}

bool device_screen_valid(const DeviceInfoBlock& info) {
    if (!screen_depth_valid(info.bpp) || !side_valid(info.width) || !side_valid(info.height))
        return false;
    if (info.alt_bpp == 0) return true;
    return screen_depth_valid(info.alt_bpp) && side_valid(info.alt_width) &&
           side_valid(info.alt_height);
}

} // namespace orv::link
