// The viewer's side of the session handshake.
#include <algorithm>
#include <cstring>

#include "link/bytes.h"
#include "link/commands.h"
#include "link/handshake_rules.h"
#include "link/packet.h"
#include "link/records.h"
#include "link/requests.h"
#include "viewer/session/session_win.h"

namespace orv::session {

namespace {

using namespace orv::link;

HandshakeEnd hello(Link& link) {
    Link::Exchange exchange(link);
    if (!link.send_command(kHello)) return HandshakeEnd::failed;
    Sleep(10);
    // ACK, or a run of PING replies and whatever comes after it (the shared HELLO rule).
    HelloAnswer answer;
    for (uint8_t r = link.read_reply(); answer.feed(r) == HelloAnswer::State::reading;
         r = link.read_reply())
        if (exchange.silent()) return HandshakeEnd::not_answering;
    if (answer.state() == HelloAnswer::State::accepted) return HandshakeEnd::ok;
    // A PING run without end, or no answer at all, is a device that does not answer; any other
    // first reply is a peer that is not a device server.
    return answer.pings() > 0 || exchange.silent() ? HandshakeEnd::not_answering
                                                   : HandshakeEnd::refused;
}

void take_screen(client::ConnectionRecord& rec, const DeviceInfoBlock& info) {
    rec.width = info.width, rec.height = info.height, rec.rotation = info.orientation;
    rec.alt_bpp = info.alt_bpp, rec.alt_width = info.alt_width, rec.alt_height = info.alt_height;
    rec.alt_rotation = info.alt_orientation;
    rec.device_word = info.fixed_address;
}

// A device that ends the session after a refused LOGIN does so right after its answer.
constexpr DWORD kHangUpWaitMs = 250;

// The device answers a refused LOGIN late, longer after each refusal up to its cap of a minute,
// to slow guessing: that answer is waited for beyond the link's usual silence limit.
class LoginWait {
  public:
    explicit LoginWait(Link& link) : link_(link), usual_ms_(link.silence_limit_ms()) {
        link_.set_idle_round_limit((usual_ms_ + kLoginDelayCapMs) / 10);
    }
    ~LoginWait() { link_.set_idle_round_limit(usual_ms_ / 10); }
    LoginWait(const LoginWait&) = delete;
    LoginWait& operator=(const LoginWait&) = delete;
    DWORD ms() const { return usual_ms_ + kLoginDelayCapMs; }

  private:
    Link& link_;
    DWORD usual_ms_;
};

LoginAnswer try_login(Link& link, const std::string& password) {
    std::array<uint8_t, kLoginRequestSize> msg;
    const size_t n = encode_login_request(password, msg);
    LoginWait wait(link);
    Link::Exchange exchange(link, wait.ms());
    const bool sent = n != 0 && link.send_message(msg.data(), n) == n;
    SecureZeroMemory(msg.data(), msg.size());
    if (!sent) return LoginAnswer::lost;
    uint8_t status[4];
    if (link.receive(status, 4) < 4)
        return exchange.silent() ? LoginAnswer::no_answer : LoginAnswer::lost;
    if (get_u32(status) == kStatusAck) return LoginAnswer::accepted;
    return link.closes_within(kHangUpWaitMs) ? LoginAnswer::refused_last : LoginAnswer::refused;
}

HandshakeEnd login(Link& link, uint32_t slot, const PasswordPrompt& prompt) {
    if (!prompt) return HandshakeEnd::no_password;
    LoginAnswer last = LoginAnswer::refused;
    const LoginTry tried = [&link, &last](const std::string& password) {
        return last = try_login(link, password);
    };
    const bool accepted = prompt(slot, tried);
    // Only the device's own answer counts, whatever the prompt said.
    if (accepted && last == LoginAnswer::accepted) return HandshakeEnd::ok;
    switch (last) {
    case LoginAnswer::no_answer:
        return HandshakeEnd::not_answering;
    case LoginAnswer::refused_last:
    case LoginAnswer::lost:
        return HandshakeEnd::closed;
    default:
        return HandshakeEnd::no_password;
    }
}

void fetch_palette(SessionProgram& p, Link& link, uint32_t slot, uint32_t bpp) {
    Link::Exchange exchange(link);
    if (!link.send_command(kGetPalette)) return;
    Sleep(20);
    uint8_t marker[4];
    if (link.receive(marker, 4) < 4 || get_u32(marker) == 0) return;
    const size_t n = size_t(4) << bpp;
    auto& palette = p.sessions[slot].palette;
    // A short palette is taken as far as it came, as the device sent it.
    link.receive(palette.data(), n);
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
    if (const HandshakeEnd e = hello(link); e != HandshakeEnd::ok) return end(e);
    uint8_t block[kDeviceInfoBlockSize];
    DeviceInfoBlock info;
    {
        Link::Exchange exchange(link);
        if (!link.send_command(kGetDevInfo)) return end(HandshakeEnd::failed);
        Sleep(10);
        if (link.receive(block, sizeof block) < sizeof block)
            return end(HandshakeEnd::not_answering);
    }
    if (!decode(block, info)) return end(HandshakeEnd::refused);
    rec.bpp = info.bpp;
    if (rec.bpp != 16) st.sixteen_colour = 0;
    // The frame buffers are sized from the device's words alone.
    if (!device_screen_valid(info)) return end(HandshakeEnd::refused);
    take_screen(rec, info);
    if (info.password_required) {
        if (const HandshakeEnd e = login(link, slot, prompt); e != HandshakeEnd::ok) return end(e);
    }
    if (rec.bpp < 16) fetch_palette(p, link, slot, rec.bpp);
    rec.counters.reset();
    if (!create_frame_bitmaps(p, slot)) return end(HandshakeEnd::failed);
    device_name = info.name;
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
