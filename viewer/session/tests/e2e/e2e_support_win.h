// Shared by the viewer's end-to-end programs (run_viewer_e2e.sh starts them beside the real
// orv_serve): the run's environment, one X GetImage of the device display, the animation they
// paint on it, the comparison of a slot's frame bitmaps with what they must show, a session on a
// link to the device, and waiting for a condition.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "viewer/session/session_win.h"

namespace orv::session::e2e {

std::string env(const char* name, const char* fallback = "");
std::wstring widen(const std::string& s);

struct Grab {
    uint32_t width = 0, height = 0, bpp = 0;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> colormap; // R, G, B per entry, for depths up to 8
};

// One GetImage of the device display through testing/e2e/xgetimage.py (nullopt: no grab).
std::optional<Grab> grab_display();

// Paints step `step` of the animation: coloured bands and a black box that move with the step,
// over a 360 x 180 client area.
void paint_animation(HDC dc, int step);

// Dispatches every message waiting for this thread.
void pump();

// Pixels that differ between the slot's main frame bitmap and the display (nullopt: no grab).
// At 8 bits the pictures must agree up to a one-to-one renumbering of the palette indices.
std::optional<size_t> bitmap_mismatches(SessionProgram& p, uint32_t slot);

// A top-most window painting the animation at the step show_step gives; with `stripes`, also
// vertical stripes over its top rows (which the alternate screen reads) on a grey ground.
HWND create_animator(int x, int y, int w, int h, bool stripes = false);
// A message-only window (a device window stand-in for a slot).
HWND create_sink();
// Repaints the animators at `step` and lets them draw.
void show_step(HWND animator, int step);

// Polls `done` (pumping messages) every `every_ms` up to `attempts` times; whether it held.
template <class F> bool wait_for(F done, int attempts = 200, DWORD every_ms = 150) {
    for (int i = 0; i < attempts; ++i) {
        Sleep(every_ms);
        pump();
        if (done()) return true;
    }
    return false;
}

// One slot of a session program on a link to the real device server, from the connection to the
// teardown (session stopped, DISCONNECT sent, bitmaps freed, link closed).
class DeviceSession {
  public:
    explicit DeviceSession(SessionProgram& p, HWND window);
    ~DeviceSession();
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    // Opens the link (LAN to 127.0.0.1, or the COM/USB port) and runs the handshake, trying again
    // while the device is not up yet; whether it succeeded.
    bool connect(client::LinkKind kind, uint32_t port);
    // Starts the session thread at 18 frames per second.
    bool start();
    SessionState& window() { return p_.sessions[slot_]; }
    const client::ConnectionRecord& record() const { return p_.slots.record(slot_); }
    uint32_t slot() const { return slot_; }

  private:
    SessionProgram& p_;
    uint32_t slot_ = 0;
    HWND window_;
    bool started_ = false;
};

// Which bitmap of the slot a comparison reads.
enum class Shown { main, sixteen, alternate };
// Pixels of the shown bitmap (w x h at `bits`: 4, 8 or 16) that differ from want(x, y); counted
// under the paint lock. All pixels when the slot has no bitmaps.
size_t count_mismatches(SessionState& win, Shown which, int w, int h, int bits,
                        const std::function<uint32_t(int x, int y)>& want);
// The 16-bit pixel (x, y) of a grab of a 16-bit display.
inline uint16_t grab_pixel16(const Grab& g, int x, int y) {
    const uint8_t* p = g.rows.data() + (size_t(y) * g.width + size_t(x)) * 2;
    return uint16_t(p[0] | p[1] << 8);
}

} // namespace orv::session::e2e
