// The fake device's command loop.
#include "viewer/session/tests/fake_device_win.h"

#include <algorithm>
#include <cstring>

#include "link/capabilities.h"
#include "link/records.h"

namespace orv::session::test {

namespace {

void put32(std::vector<uint8_t>& v, size_t off, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v[off + i] = uint8_t(x >> (8 * i));
}
void append32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

bool same_ignoring_case(std::string a, std::string b) {
    auto low = [](std::string& s) {
        for (char& c : s)
            c = char(tolower(uint8_t(c)));
    };
    low(a), low(b);
    return a == b;
}

} // namespace

std::vector<uint8_t> device_info_block(const FakeConfig& c) {
    orv::link::DeviceInfoBlock info;
    info.bpp = c.bpp, info.width = c.width, info.height = c.height, info.orientation = c.rotation;
    info.alt_bpp = c.alt_bpp, info.alt_width = c.alt_width, info.alt_height = c.alt_height;
    info.name = c.name;
    info.password_required = !c.password.empty();
    std::vector<uint8_t> b(orv::link::kDeviceInfoBlockSize, 0);
    orv::link::encode(info, b);
    return b;
}

std::vector<uint8_t> empty_frame() {
    std::vector<uint8_t> h(20, 0);
    h[0] = 20, h[2] = 1;
    return h;
}

namespace {
int served_index(uint8_t code) {
    return code == 'R' ? 0 : code == 'S' ? 1 : 2;
}
} // namespace

void FakeDevice::set_screen(uint8_t code, const FakeScreen& screen) {
    std::lock_guard<std::mutex> hold(screens_lock_);
    Served& s = served_[served_index(code)];
    if (s.history.size() != screen.pixels.size()) s.history.assign(screen.pixels.size(), 0);
    s.screen = screen;
}

std::vector<uint8_t> FakeDevice::encode_frame(uint8_t code) {
    std::lock_guard<std::mutex> hold(screens_lock_);
    Served& s = served_[served_index(code)];
    if (s.screen.pixels.empty()) return empty_frame();
    const FakeScreen& sc = s.screen;
    const size_t pitch = orv::link::frame_row_bytes(sc.kind, sc.width);
    std::optional<orv::link::FrameRegion> region;
    if (s.history != sc.pixels)
        region = orv::link::align_frame_region(
            sc.kind, {0, 0, uint16_t(sc.width - 1), uint16_t(sc.height - 1)}, sc.width, sc.height);
    std::vector<uint8_t> out(orv::link::frame_buffer_size(sc.width, sc.height) + 64);
    const orv::link::ConstPictureView cur{sc.pixels.data(), pitch, sc.width, sc.height};
    const orv::link::PictureView hist{s.history.data(), pitch, sc.width, sc.height};
    const auto r = tiles_chosen_
                       ? orv::link::encode_tile_frame(tiles_, encoder_, sc.kind, region, cur, hist,
                                                      out.data(), out.size())
                       : encoder_.encode(sc.kind, region, cur, hist, out.data(), out.size());
    out.resize(r.frame_length);
    if (out.size() > 20 &&
        (orv::link::decode_frame_header(out.data()).flags & orv::link::kFrameFlagTiles)) {
        std::lock_guard<std::mutex> seen(seen_lock_);
        ++seen_.tile_frames;
    }
    if (out.size() > 20 && damage_ > 0) {
        --damage_;
        out[8] ^= 0x5A;
    }
    return out;
}

uint16_t FakeDevice::listen_loopback() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    listen(listener_, 1);
    thread_ = std::thread([this] {
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        socket_ = s;
        serve();
    });
    return ntohs(a.sin_port);
}

void FakeDevice::dial(uint16_t port) {
    thread_ = std::thread([this, port] {
        SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            closesocket(s);
            return;
        }
        socket_ = s;
        serve();
    });
}

void FakeDevice::serve_handle(HANDLE h) {
    port_ = h;
    thread_ = std::thread([this] { serve(); });
}

void FakeDevice::hang_up() {
    SOCKET s = socket_.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET) {
        shutdown(s, SD_BOTH);
        closesocket(s);
    }
}

void FakeDevice::stop() {
    stop_ = true;
    hang_up();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    listener_ = INVALID_SOCKET;
    if (thread_.joinable()) thread_.join();
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
}

FakeDevice::Seen FakeDevice::seen() {
    std::lock_guard<std::mutex> hold(seen_lock_);
    return seen_;
}

bool FakeDevice::read(uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n && !stop_) {
        if (port_ != INVALID_HANDLE_VALUE) {
            DWORD r = 0;
            if (!ReadFile(port_, p + got, DWORD(n - got), &r, nullptr)) return false;
            got += r;
            continue;
        }
        const int r = recv(socket_, reinterpret_cast<char*>(p + got), int(n - got), 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return got == n;
}

bool FakeDevice::write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (port_ != INVALID_HANDLE_VALUE) {
            DWORD w = 0;
            if (!WriteFile(port_, bytes.data() + done, DWORD(bytes.size() - done), &w, nullptr))
                return false;
            done += w;
            continue;
        }
        const int r = send(socket_, reinterpret_cast<const char*>(bytes.data() + done),
                           int(bytes.size() - done), 0);
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

bool FakeDevice::read_text(std::string& text) {
    uint8_t len[4];
    if (!read(len, 4) || get32(len) > 4096) return false;
    std::vector<uint8_t> t(get32(len));
    if (!read(t.data(), t.size())) return false;
    text.assign(reinterpret_cast<char*>(t.data()),
                strnlen(reinterpret_cast<char*>(t.data()), t.size()));
    return true;
}

void FakeDevice::serve() {
    uint8_t p[4];
    while (!stop_ && read(p, 4)) {
        if (p[1] != 0xFF || p[3] != 0x11 || p[0] != p[2]) continue;
        {
            std::lock_guard<std::mutex> hold(seen_lock_);
            seen_.codes.push_back(p[0]);
        }
        if (mute_) continue;
        if (config_.on_request && config_.on_request(p[0], *this)) continue;
        if (!handle(p[0])) break;
    }
}

bool FakeDevice::handle(uint8_t code) {
    const std::vector<uint8_t> ack = {0x61, 0xFF, 0x61, 0x11};
    std::vector<uint8_t> out;
    switch (code) {
    case 0x50:
        return write(config_.hello_reply);
    case 0x51: {
        std::lock_guard<std::mutex> hold(screens_lock_);
        for (Served& sv : served_)
            std::fill(sv.history.begin(), sv.history.end(), 0);
        tiles_.restart();
        return write(ack);
    }
    case 0x5A: {
        if (!config_.tile_frames) return true; // a code of the catalogue without an action
        uint8_t record[orv::link::kCapabilityHeadSize + orv::link::kCapabilityBodySize];
        const size_t n = orv::link::encode(
            orv::link::LinkCapabilities{orv::link::kCapabilityVersion, orv::link::kCapTileFrames},
            record);
        return write(std::vector<uint8_t>(record, record + n));
    }
    case 0x76: {
        if (!config_.tile_frames) return true;
        uint8_t coding[4];
        if (!read(coding, 4)) return false;
        {
            std::lock_guard<std::mutex> hold(screens_lock_);
            tiles_chosen_ = get32(coding) == orv::link::kCodingTiles;
            tiles_.restart();
        }
        append32(out, 0x61);
        return write(out);
    }
    case 0x5C: {
        config_.palette_armed = true;
        const auto block =
            config_.device_info.empty() ? device_info_block(config_) : config_.device_info;
        if (config_.trickle_ms == 0) return write(block);
        for (uint8_t b : block) {
            if (stop_ || !write({b})) return false;
            Sleep(config_.trickle_ms);
        }
        return true;
    }
    case 0x5D:
        out.assign(4, 0);
        if (config_.palette_armed && config_.bpp < 16) {
            put32(out, 0, 0x12345678);
            out.insert(out.end(), config_.palette.begin(),
                       config_.palette.begin() + (4 << config_.bpp));
            config_.palette_armed = false;
        }
        return write(out);
    case 0x72: {
        uint8_t pw[32];
        if (!read(pw, 32)) return false;
        std::string typed(reinterpret_cast<char*>(pw), strnlen(reinterpret_cast<char*>(pw), 32));
        {
            std::lock_guard<std::mutex> hold(seen_lock_);
            seen_.logins.push_back(typed);
        }
        logged_in_ = same_ignoring_case(typed, config_.password);
        if (!logged_in_ && config_.refusal_delay_ms) Sleep(config_.refusal_delay_ms);
        append32(out, logged_in_ ? 0x61 : 0x73);
        if (!write(out)) return false;
        if (logged_in_ || ++refusals_ != config_.refusals_per_session) return true;
        hang_up();
        return false;
    }
    case 'R':
    case 'S':
    case 'b':
        return write(config_.frame_reply ? config_.frame_reply(code, *this) : encode_frame(code));
    case 'f': {
        uint8_t n[4];
        if (!read(n, 4) || get32(n) > 4096) return false;
        std::vector<uint8_t> ev(get32(n) * 8);
        if (!read(ev.data(), ev.size())) return false;
        std::lock_guard<std::mutex> hold(seen_lock_);
        seen_.batch_sizes.push_back(get32(n));
        seen_.events.insert(seen_.events.end(), ev.begin(), ev.end());
        return true;
    }
    case 'g':
    case 'm': {
        std::string path;
        if (!read_text(path)) return false;
        {
            std::lock_guard<std::mutex> hold(seen_lock_);
            seen_.paths.push_back(path);
        }
        if (code == 'g') return write(config_.listing);
        append32(out, config_.status);
        return write(out);
    }
    case 'n': {
        char names[512];
        if (!read(reinterpret_cast<uint8_t*>(names), 512)) return false;
        {
            std::lock_guard<std::mutex> hold(seen_lock_);
            seen_.paths.push_back(std::string(names, strnlen(names, 256)) + ">" +
                                  std::string(names + 256, strnlen(names + 256, 256)));
        }
        append32(out, config_.status);
        return write(out);
    }
    case 'e': // PING
        return write(ack);
    case 'o':
        return write(config_.sysinfo);
    case 'x':
        return write(config_.programs);
    case 'z':
        return false;
    default:
        return true;
    }
}

} // namespace orv::session::test
