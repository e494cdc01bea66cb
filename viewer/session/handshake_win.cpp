// The viewer's side of the session handshake.
#include <algorithm>
#include <cstring>

#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/records.h"
#include "viewer/session/session_win.h"

namespace orv::session {

namespace {

using namespace orv::link;

bool hello(Link& link) {
    if (!link.send_command(kHello)) return false;
    Sleep(10);
    uint8_t r = link.read_reply();
    if (r == kAck) return true;
    if (r != kPing) return false;
    // A run of 0x65 replies, then whatever comes is taken.
    while (r == kPing) r = link.read_reply();
    return true;
}

bool valid_depth(uint32_t bpp) { return bpp == 2 || bpp == 4 || bpp == 8 || bpp == 16; }

// The frame buffers are sized from the device's word alone: a screen beyond any real device is
// refused rather than allocated.
constexpr uint32_t kMaxScreenSide = 4096;
bool valid_screen(const ConnectionRecord& r) {
    auto side_ok = [](uint32_t v) { return v >= 1 && v <= kMaxScreenSide; };
    if (!side_ok(r.width) || !side_ok(r.height)) return false;
    if (r.alt_bpp == 0) return true;
    return valid_depth(r.alt_bpp) && side_ok(r.alt_width) && side_ok(r.alt_height);
}

void take_screen(ConnectionRecord& rec, const DeviceInfoBlock& info) {
    rec.width = info.width, rec.height = info.height, rec.rotation = info.orientation;
    rec.alt_bpp = info.alt_bpp, rec.alt_width = info.alt_width, rec.alt_height = info.alt_height;
    rec.alt_rotation = info.alt_orientation;
    rec.device_word = info.fixed_address;
}

bool login(Link& link, uint32_t slot, const PasswordPrompt& prompt) {
    std::string password;
    while (prompt && prompt(slot, password)) {
        uint8_t msg[kPacketSize + 32] = {};
        put_command_packet(msg, kLogin);
        std::memcpy(msg + kPacketSize, password.data(), std::min<size_t>(password.size(), 31));
        if (link.send_message(msg, sizeof msg) != sizeof msg) return false;
        uint8_t status[4];
        if (link.receive(status, 4) < 4) return false;
        if (get_u32(status) == kStatusAck) return true;
    }
    return false;
}

void fetch_palette(SessionProgram& p, Link& link, uint32_t slot, uint32_t bpp) {
    if (!link.send_command(kGetPalette)) return;
    Sleep(20);
    uint8_t marker[4];
    if (link.receive(marker, 4) < 4 || get_u32(marker) == 0) return;
    const size_t n = size_t(4) << bpp;
    auto& palette = p.windows[slot].palette;
    // A short palette is taken as far as it came, as the device sent it.
    link.receive(palette.data(), n);
    std::lock_guard<std::mutex> hold(p.bitmap_lock);
    std::memcpy(p.device_palette.data(), palette.data(), n);
}

} // namespace

bool handshake(SessionProgram& p, uint32_t slot, const PasswordPrompt& prompt) {
    if (slot >= kSlotCount) return false;
    Link& link = p.links[slot];
    ConnectionRecord& rec = p.slots.record(slot);
    ViewWindowRecord& win = p.windows[slot];
    rec.name[0] = 0;
    std::lock_guard<std::mutex> reading(link.read_lock);
    if (!hello(link) || !link.send_command(kGetDevInfo)) return false;
    Sleep(10);
    uint8_t block[kDeviceInfoBlockSize];
    DeviceInfoBlock info;
    if (link.receive(block, sizeof block) < sizeof block || !decode(block, info)) return false;
    rec.bpp = info.bpp;
    if (rec.bpp != 16) win.sixteen_colour = 0;
    if (!valid_depth(rec.bpp)) return false;
    take_screen(rec, info);
    if (!valid_screen(rec)) return false;
    if (info.password_required && !login(link, slot, prompt)) return false;
    if (rec.bpp < 16) fetch_palette(p, link, slot, rec.bpp);
    rec.counters.reset();
    if (!create_frame_bitmaps(p, slot)) return false;
    p.slots.claim(slot, info.name);
    return true;
}

} // namespace orv::session
