// The viewer's session engine against the real orv_serve (run_viewer_e2e.sh faults) through a
// test proxy that damages the device's frame stream, one case per table row. The proxy follows
// both directions: the viewer's packets tell it which reply the device owes (a packet, the device
// information block or a frame), so it knows where each frame's header and payload lie. For
// every damaged frame the engine must send RESYNC, take the whole frame that follows and show
// the device display again pixel for pixel (one case damages a frame near the device's 2WH
// bound, which the viewer must drain); a device that closes mid-frame or falls silent for
// the 20 s limit must end the session with the peer-gone message to the device window. Throughout,
// this program's GUI thread keeps pumping messages and sending input, as a device window does.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "link/bytes.h"
#include "link/commands.h"
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/records.h"
#include "viewer/session/session_win.h"
#include "viewer/session/tests/e2e/e2e_support_win.h"

using namespace orv::session;
using namespace orv::session::e2e;
using Bytes = std::vector<uint8_t>;

namespace {

enum class Damage {
    none,
    flip_payload_byte, // CRC failure
    drop_payload_tail, // the viewer waits out the silence for the rest, then resynchronises
    header_size_22,    // the header's size field
    length_one_short,  // the data length field: one payload byte is left over in the stream
    length_absurd,     // a data length no buffer holds
    garbage_payload,   // noise with a CRC that matches it: the LZW stage must refuse it
    close_mid_frame,   // half the payload, then both connections closed
    silence,           // nothing more reaches the viewer
};

// What the device owes for a viewer packet.
enum class Owed { packet, device_info, frame };

// Mouse and key packets carry four data bytes (the other codes of their range are requests).
bool carries_event_data(uint8_t c) {
    using namespace orv::link;
    return c == kMouseDown || c == kMouseUp || c == kKeyDown || c == kKeyUp || c == kMouseMove ||
           c == kDoubleClick || c == kRMouseDown || c == kRMouseUp || c == kRDoubleClick;
}

bool send_all(SOCKET s, const uint8_t* p, size_t n) {
    while (n > 0) {
        const int r = send(s, reinterpret_cast<const char*>(p), int(n), 0);
        if (r <= 0) return false;
        p += r, n -= size_t(r);
    }
    return true;
}

// The proxy: serves one viewer connection at a time, each relayed to its own device connection.
class DamagingProxy {
  public:
    ~DamagingProxy() { stop(); }
    uint16_t start();
    void stop();
    // The next frame the device sends with a payload of at least min_payload bytes (any frame,
    // for silence) gets `d`.
    void arm(Damage d, uint32_t min_payload);

    std::atomic<int> damaged{0}; // frames damaged on the current connection
    std::atomic<int> resyncs{0}; // RESYNC packets from the viewer after the damage
    std::atomic<int> whole{0};   // intact frames with a payload after such a RESYNC
    orv::link::FrameRegion whole_region() {
        std::lock_guard<std::mutex> hold(lock_);
        return whole_region_;
    }

  private:
    struct Relay {
        SOCKET viewer, device;
        Bytes up, down; // bytes not yet parsed from the viewer, not yet forwarded from the device
        std::deque<Owed> owed;
        bool holding = false, resync_seen = false;
    };
    void run();
    void relay(Relay& r);
    void parse_up(Relay& r);
    bool forward_down(Relay& r); // false: the proxy closed the connection
    bool frame_out(Relay& r, Bytes& unit);

    SOCKET listener_ = INVALID_SOCKET;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<Damage> armed_{Damage::none};
    std::atomic<uint32_t> min_payload_{1};
    std::mutex lock_;
    orv::link::FrameRegion whole_region_{};
};

uint16_t DamagingProxy::start() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    thread_ = std::thread([this] { run(); });
    return ntohs(a.sin_port);
}

void DamagingProxy::stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    listener_ = INVALID_SOCKET;
}

void DamagingProxy::arm(Damage d, uint32_t min_payload) {
    min_payload_ = min_payload;
    armed_ = d;
}

void DamagingProxy::run() {
    while (!stop_) {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(listener_, &r);
        timeval tv{0, 100000};
        if (select(0, &r, nullptr, nullptr, &tv) <= 0) continue;
        const SOCKET viewer = accept(listener_, nullptr, nullptr);
        if (viewer == INVALID_SOCKET) continue;
        const SOCKET device = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in d{};
        d.sin_family = AF_INET;
        d.sin_port = htons(kDevicePort);
        d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(device, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0) {
            damaged = 0, resyncs = 0, whole = 0; // counted per connection
            armed_ = Damage::none;
            Relay relayed{viewer, device, {}, {}, {}, false, false};
            relay(relayed);
        }
        closesocket(device);
        closesocket(viewer);
    }
}

void DamagingProxy::relay(Relay& r) {
    uint8_t buf[65536];
    while (!stop_) {
        fd_set rd;
        FD_ZERO(&rd);
        FD_SET(r.viewer, &rd);
        FD_SET(r.device, &rd);
        timeval tv{0, 100000};
        if (select(0, &rd, nullptr, nullptr, &tv) <= 0) continue;
        // The viewer's request is parsed before the device's answer is looked at.
        if (FD_ISSET(r.viewer, &rd)) {
            const int n = recv(r.viewer, reinterpret_cast<char*>(buf), sizeof buf, 0);
            if (n <= 0 || !send_all(r.device, buf, size_t(n))) return;
            r.up.insert(r.up.end(), buf, buf + n);
            parse_up(r);
        }
        if (FD_ISSET(r.device, &rd)) {
            const int n = recv(r.device, reinterpret_cast<char*>(buf), sizeof buf, 0);
            if (n <= 0) return;
            if (r.holding) continue;
            r.down.insert(r.down.end(), buf, buf + n);
            if (!forward_down(r)) return;
        }
    }
}

// Splits the viewer's stream into packets with their payloads and notes the replies owed.
void DamagingProxy::parse_up(Relay& r) {
    using namespace orv::link;
    while (r.up.size() >= 4) {
        const uint8_t c = r.up[0];
        if (r.up[1] != 0xFF || r.up[2] != c || r.up[3] != 0x11) {
            r.up.erase(r.up.begin());
            continue;
        }
        size_t need = 4;
        if (carries_event_data(c)) need = 8;
        if (c == kInputBatch) {
            if (r.up.size() < 8) return;
            need = 8 + size_t(get_u32(&r.up[4])) * 8;
        }
        if (r.up.size() < need) return;
        r.up.erase(r.up.begin(), r.up.begin() + long(need));
        if (c == kHello || c == kResync || c == kPing) r.owed.push_back(Owed::packet);
        if (c == kGetDevInfo) r.owed.push_back(Owed::device_info);
        if (c == kGetFrame) r.owed.push_back(Owed::frame);
        if (c == kResync && damaged > 0) {
            ++resyncs;
            r.resync_seen = true;
        }
    }
}

bool DamagingProxy::forward_down(Relay& r) {
    while (!r.down.empty()) {
        if (r.owed.empty()) { // nothing owed that this proxy knows of: pass it on
            const bool sent = send_all(r.viewer, r.down.data(), r.down.size());
            r.down.clear();
            return sent;
        }
        const Owed o = r.owed.front();
        size_t need = o == Owed::packet        ? 4
                      : o == Owed::device_info ? orv::link::kDeviceInfoBlockSize
                                               : 20;
        if (o == Owed::frame && r.down.size() >= 20) need += orv::link::get_u32(&r.down[4]);
        if (r.down.size() < need) return true;
        Bytes unit(r.down.begin(), r.down.begin() + long(need));
        r.down.erase(r.down.begin(), r.down.begin() + long(need));
        r.owed.pop_front();
        if (o == Owed::frame && !frame_out(r, unit)) return false;
        if (r.holding) return true;
        if (!send_all(r.viewer, unit.data(), unit.size())) return false;
    }
    return true;
}

// Damages a frame when armed, or notes the first whole frame after the viewer's RESYNC. False when
// the connection is to end here.
bool DamagingProxy::frame_out(Relay& r, Bytes& unit) {
    using orv::link::get_u32, orv::link::put_u16, orv::link::put_u32;
    const uint32_t len = get_u32(&unit[4]);
    const Damage d = armed_;
    if (d == Damage::none || (len < std::max(min_payload_.load(), 1u) && d != Damage::silence)) {
        if (r.resync_seen && len > 0 && whole == 0) {
            const auto h = orv::link::decode_frame_header(unit.data());
            std::lock_guard<std::mutex> hold(lock_);
            whole_region_ = {h.left, h.top, h.right, h.bottom};
            ++whole;
        }
        return true;
    }
    armed_ = Damage::none;
    ++damaged;
    uint8_t* payload = unit.data() + 20;
    switch (d) {
    case Damage::flip_payload_byte:
        payload[len / 2] ^= 0x5A;
        break;
    case Damage::drop_payload_tail:
        unit.resize(20 + len / 2);
        break;
    case Damage::header_size_22:
        put_u16(unit.data(), 22);
        break;
    case Damage::length_one_short:
        put_u32(&unit[4], len - 1);
        break;
    case Damage::length_absurd:
        put_u32(&unit[4], 0xFFFFFFF0u);
        break;
    case Damage::garbage_payload:
        for (uint32_t i = 0; i < len; ++i)
            payload[i] = uint8_t(i * 167 + 13);
        put_u32(&unit[8], orv::link::crc32(payload, len));
        break;
    case Damage::close_mid_frame:
        send_all(r.viewer, unit.data(), 20 + len / 2);
        return false;
    case Damage::silence:
        r.holding = true;
        break;
    case Damage::none:
        break;
    }
    return true;
}

struct FaultCase {
    const char* name;
    Damage damage;
    bool ends_session;  // the peer-gone message instead of a resynchronisation
    bool noise = false; // the animation fills the display with noise: frames near the 2WH bound
};

void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

const FaultCase kCases[] = {
    {"payload_byte_flipped", Damage::flip_payload_byte, false},
    {"payload_tail_dropped", Damage::drop_payload_tail, false},
    {"header_size_22", Damage::header_size_22, false},
    {"data_length_one_short", Damage::length_one_short, false},
    {"absurd_data_length", Damage::length_absurd, false},
    {"garbage_payload_with_its_crc", Damage::garbage_payload, false},
    {"device_closes_mid_frame", Damage::close_mid_frame, true},
    {"device_falls_silent", Damage::silence, true},
    {"absurd_data_length_of_a_noise_frame", Damage::length_absurd, false, true},
};

// The device window's stand-in: counts the peer-gone messages instead of closing.
std::atomic<int> g_closes{0};
int g_step = 0;
bool g_noise = false;

// Step g_step of a screen of noise: a full frame of it codes to more than the device's bound.
void paint_noise(HDC dc, int width, int height) {
    std::vector<uint32_t> px(size_t(width) * size_t(height));
    uint32_t x = uint32_t(g_step) * 2654435761u + 1;
    for (uint32_t& p : px)
        p = (x = x * 1664525u + 1013904223u) >> 8;
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), px.data(), &bi,
                      DIB_RGB_COLORS);
}

LRESULT CALLBACK window_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == orv::app::kMsgPeerGone) {
        ++g_closes;
        return 0;
    }
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        RECT client;
        GetClientRect(w, &client);
        if (g_noise)
            paint_noise(dc, client.right, client.bottom);
        else
            paint_animation(dc, g_step);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

class ThroughProxy : public ::testing::TestWithParam<FaultCase> {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite() { proxy_.reset(); }
    void SetUp() override;
    void TearDown() override;
    void step_animation();
    // Runs this thread's message loop, sending an input event now and then and, when asked,
    // animating the display, until done() or the time-out; notes the longest round it took.
    bool gui_loop_until(const std::function<bool()>& done, DWORD timeout_ms, bool animate);

    static inline std::unique_ptr<DamagingProxy> proxy_;
    static inline uint16_t proxy_port_ = 0;
    std::unique_ptr<SessionProgram> program = std::make_unique<SessionProgram>();
    HWND window = nullptr, animator = nullptr;
    uint32_t slot = 0;
    DWORD longest_round_ms = 0;
};

void ThroughProxy::SetUpTestSuite() {
    ASSERT_TRUE(start_sockets());
    proxy_ = std::make_unique<DamagingProxy>();
    proxy_port_ = proxy_->start();
    ASSERT_NE(proxy_port_, 0);
}

void ThroughProxy::SetUp() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ORVE2EFAULTS";
    RegisterClassW(&wc);
    window = CreateWindowW(L"ORVE2EFAULTS", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                           nullptr);
    animator = CreateWindowExW(WS_EX_TOPMOST, L"ORVE2EFAULTS", L"", WS_POPUP | WS_VISIBLE, 120, 90,
                               360, 180, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(window && animator);
    pump();
    g_closes = 0;
    slot = *program->slots.reserve();
    Link& link = program->links[slot];
    link.set_device_port(proxy_port_);
    ASSERT_TRUE(link.open(orv::client::LinkKind::lan, 0, ipv4(127, 0, 0, 1), program->activesync));
    ASSERT_TRUE(link.connect());
    link.set_counters(&program->slots.record(slot).counters);
    program->sessions[slot].window = window;
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    // As a new device window's "Refresh display" does: the device's history from an earlier
    // session must not meet this session's zero reference.
    ASSERT_TRUE(link.send_command(orv::link::kResync));
    ASSERT_EQ(link.read_reply(), orv::link::kAck);
    program->sessions[slot].refresh = 18;
    ASSERT_TRUE(start_session(*program, slot));
}

void ThroughProxy::TearDown() {
    g_noise = false;
    stop_session(*program, slot);
    if (program->links[slot].is_open()) program->links[slot].send_command(orv::link::kDisconnect);
    free_frame_bitmaps(*program, slot);
    program->links[slot].close();
    program->slots.release(slot);
    DestroyWindow(animator);
    DestroyWindow(window);
}

void ThroughProxy::step_animation() {
    ++g_step;
    InvalidateRect(animator, nullptr, FALSE);
    UpdateWindow(animator);
}

bool ThroughProxy::gui_loop_until(const std::function<bool()>& done, DWORD timeout_ms,
                                  bool animate) {
    const DWORD start = GetTickCount();
    DWORD last = start, last_step = start;
    uint32_t round = 0;
    longest_round_ms = 0;
    while (!done()) {
        const DWORD now = GetTickCount();
        if (now - start > timeout_ms) return false;
        longest_round_ms = std::max(longest_round_ms, now - last);
        last = now;
        pump();
        if (animate && now - last_step >= 300) {
            step_animation();
            last_step = now;
        }
        // A mouse move in the display's corner, away from the animation, sent as the device
        // window sends input: on the GUI thread, whatever the session thread waits for.
        if (++round % 25 == 0) {
            const uint8_t move[8] = {0x58,       0xFF,     0x58,       0x11,
                                     790 & 0xFF, 790 >> 8, 470 & 0xFF, 470 >> 8};
            program->links[slot].send_message(move, sizeof move);
        }
        Sleep(10);
    }
    return true;
}

TEST_P(ThroughProxy, DamagedFrameIsRecoveredOrEndsTheSession) {
    const FaultCase& c = GetParam();
    auto in_step = [&] { return bitmap_mismatches(*program, slot) == size_t(0); };
    // In step first: the bitmap shows the display before anything is damaged.
    ASSERT_TRUE(gui_loop_until(in_step, 30000, false));
    if (c.noise) {
        g_noise = true;
        SetWindowPos(animator, HWND_TOPMOST, 0, 0, 800, 480, SWP_SHOWWINDOW);
    }
    proxy_->arm(c.damage, c.noise ? 400000 : 1);
    // The animation goes on, so the device sends changed frames for the proxy to damage.
    const bool reacted = gui_loop_until(
        [&] { return c.ends_session ? g_closes > 0 : proxy_->whole > 0; }, 90000, true);
    EXPECT_LE(longest_round_ms, 2000u) << "the GUI thread's message loop was held up";
    ASSERT_TRUE(reacted) << "damaged " << proxy_->damaged << ", RESYNC " << proxy_->resyncs
                         << ", whole frames " << proxy_->whole << ", peer gone " << g_closes;
    EXPECT_EQ(proxy_->damaged, 1);
    if (c.ends_session) return;
    EXPECT_GE(proxy_->resyncs, 1);
    EXPECT_EQ(g_closes, 0);
    // The frame after RESYNC covers every non-zero pixel, the animation's window included
    // (the device samples every third pixel, so its edges may fall a few pixels inside).
    const orv::link::FrameRegion r = proxy_->whole_region();
    EXPECT_TRUE(r.left <= 126 && r.top <= 96 && r.right >= 473 && r.bottom >= 263)
        << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
    // With the animation held still the bitmap must come to equal the display again.
    EXPECT_TRUE(gui_loop_until(in_step, 30000, false))
        << bitmap_mismatches(*program, slot).value_or(0) << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Cases, ThroughProxy, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& p) {
                             return std::string(p.param.name);
                         });

} // namespace
