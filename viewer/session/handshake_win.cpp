// The viewer's side of the session handshake: the client core's steps over the slot's link, and
// what they give taken into the slot (screen, palette, bitmaps).
#include <algorithm>
#include <cstring>

#include "client/session.h"
#include "link/handshake_rules.h"
#include "link/records.h"
#include "viewer/session/link_stream_win.h"
#include "viewer/session/session_win.h"

namespace orv::session {

namespace {

using namespace orv::link;

void take_screen(client::ConnectionRecord& rec, const DeviceInfoBlock& info) {
    rec.width = info.width, rec.height = info.height, rec.rotation = info.orientation;
    rec.alt_bpp = info.alt_bpp, rec.alt_width = info.alt_width, rec.alt_height = info.alt_height;
    rec.alt_rotation = info.alt_orientation;
    rec.device_word = info.fixed_address;
}

HandshakeEnd to_end(orv::client::HandshakeOutcome o) {
    using O = orv::client::HandshakeOutcome;
    switch (o) {
    case O::ok:
        return HandshakeEnd::ok;
    case O::not_answering:
        return HandshakeEnd::not_answering;
    case O::refused:
        return HandshakeEnd::refused;
    case O::no_password:
        return HandshakeEnd::no_password;
    case O::closed:
        return HandshakeEnd::closed;
    case O::failed:
        break;
    }
    return HandshakeEnd::failed;
}

// The palette as far as it came over the slot's last one, as the device sent it.
void take_palette(SessionProgram& p, uint32_t slot, uint32_t bpp,
                  const std::vector<PaletteEntry>& entries) {
    if (entries.empty()) return;
    auto& palette = p.sessions[slot].palette;
    const size_t n = std::min(palette.size(), size_t(4) << bpp);
    for (size_t i = 0; i < entries.size() && 4 * i + 4 <= n; ++i) {
        const PaletteEntry& e = entries[i];
        palette[4 * i] = e.red, palette[4 * i + 1] = e.green, palette[4 * i + 2] = e.blue;
        palette[4 * i + 3] = e.unused;
    }
    std::lock_guard<std::mutex> hold(p.bitmap_lock);
    std::memcpy(p.device_palette.data(), palette.data(), n);
}

} // namespace

PasswordPrompt answer_each(std::function<bool(uint32_t slot, std::string& password)> next) {
    return [next = std::move(next)](uint32_t slot, const LoginTry& try_login) {
        std::string password;
        while (next(slot, password)) {
            switch (try_login(password)) {
            case LoginAnswer::accepted:
                return true;
            case LoginAnswer::refused:
                break;
            default:
                return false;
            }
        }
        return false;
    };
}

HandshakeResult handshake_steps(SessionProgram& p, uint32_t slot, const PasswordPrompt& prompt,
                                std::string& device_name) {
    auto end = [](HandshakeEnd e) { return HandshakeResult{e}; };
    if (slot >= kSlotCount) return end(HandshakeEnd::failed);
    Link& link = p.links[slot];
    client::ConnectionRecord& rec = p.slots.record(slot);
    SessionState& st = p.sessions[slot];
    // A prompt's modal loop, or a flow's timer while a worker runs this, may ask for a second
    // handshake here; it must neither wait for the read lock held nor use the link.
    if (st.handshaking.exchange(true)) return end(HandshakeEnd::busy);
    struct Running {
        std::atomic<bool>& flag;
        ~Running() { flag = false; }
    } running{st.handshaking};
    std::lock_guard<std::mutex> reading(link.read_lock);
    LinkStream stream(link);
    orv::client::DeviceSession device(stream, int(link.silence_limit_ms()));
    // The flows try again themselves, and a USB probe must not wait on a silent port.
    device.send_hello_once();
    orv::client::PasswordSource source;
    if (prompt)
        source = [&prompt, slot](const orv::client::TryLogin& try_login) {
            return prompt(slot, try_login);
        };
    (void)device.handshake(source, orv::client::PaletteRule::as_far_as_it_came);
    if (const HandshakeEnd e = to_end(device.outcome()); e != HandshakeEnd::ok) return end(e);
    const DeviceInfoBlock& info = device.info();
    rec.bpp = info.bpp;
    if (rec.bpp != 16) st.sixteen_colour = 0;
    take_screen(rec, info);
    if (rec.bpp < 16) take_palette(p, slot, rec.bpp, device.palette());
    rec.counters.reset();
    if (!create_frame_bitmaps(p, slot)) return end(HandshakeEnd::failed);
    device_name = device.device_name_as_sent();
    return end(HandshakeEnd::ok);
}

HandshakeResult handshake(SessionProgram& p, uint32_t slot, const PasswordPrompt& prompt) {
    if (slot >= kSlotCount) return HandshakeResult{HandshakeEnd::failed};
    if (p.sessions[slot].handshaking) return HandshakeResult{HandshakeEnd::busy};
    p.slots.record(slot).name[0] = 0;
    std::string name;
    const HandshakeResult r = handshake_steps(p, slot, prompt, name);
    if (r) p.slots.claim(slot, name);
    return r;
}

} // namespace orv::session
