// Keyboard and mouse forwarding and the hover timer of the device window.
#include "viewer/window/device_window_internal_win.h"

#include <windowsx.h>

#include "link/commands.h"
#include "viewer/scripts/scripts_program_win.h"
#include "viewer/session/session_rules.h"

namespace orv::window {

namespace {

using namespace orv::link;

bool queues_on(client::LinkKind k) {
    using client::LinkKind;
    return k == LinkKind::wan || k == LinkKind::lan || k == LinkKind::proxy ||
           k == LinkKind::inbound;
}

uint8_t mouse_code(UINT msg) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        return kMouseDown;
    case WM_LBUTTONUP:
        return kMouseUp;
    case WM_LBUTTONDBLCLK:
        return kDoubleClick;
    case WM_RBUTTONDOWN:
        return kRMouseDown;
    case WM_RBUTTONUP:
        return kRMouseUp;
    case WM_RBUTTONDBLCLK:
        return kRDoubleClick;
    default:
        return kMouseMove;
    }
}

bool counts_click(UINT msg) {
    return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDOWN ||
           msg == WM_RBUTTONDBLCLK;
}

// Keypad devices: a left click in the soft-key band sends that key down and up, else nothing.
void keypad_click(DeviceWindow& w, client::DevicePoint p) {
    const uint8_t key = client::keypad_soft_key(p);
    if (key == 0) return;
    send_or_queue(w, InputEvent::key(kKeyDown, key, 0));
    send_or_queue(w, InputEvent::key(kKeyUp, key, 0));
}

} // namespace

void send_or_queue(DeviceWindow& w, const InputEvent& event) {
    if (w.session().mode == orv::session::WindowMode::playing) return;
    const auto e = orv::link::encode(event);
    if (w.host->scripts) orv::scripts::record(*w.host->scripts, w.slot, e);
    const bool queue =
        w.host->queue_events && w.host->queue_events() && queues_on(w.connection().kind);
    if (!queue || !orv::session::queue_input(*w.host->session, w.slot, e.data()))
        w.link().send_message(e.data(), e.size());
    // The device's answer to a click or key is fetched soon after, not at the next refresh.
    if (orv::session::prompts_frame(event.code)) w.session().input_prompt = GetTickCount() | 1;
}

void on_key(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
    const bool down = msg == WM_KEYDOWN;
    if (down) ++w.connection().counters.key_presses;
    send_or_queue(w, InputEvent::key(down ? kKeyDown : kKeyUp, client::translate_key(uint32_t(wp)),
                                     uint8_t(lp & 0xFF)));
}

void on_mouse(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
    const int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    hide_hotspot_tip(w);
    if (press_skin_hotspot(w, msg, x, y)) return;
    if (msg == WM_MOUSEMOVE) {
        w.host->hover_counter = 0;
        if ((wp & MK_LBUTTON) == 0) return;
    }
    // A drag that leaves the window still ends on the device.
    if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) SetCapture(w.hwnd);
    if ((msg == WM_LBUTTONUP && (wp & MK_RBUTTON) == 0) ||
        (msg == WM_RBUTTONUP && (wp & MK_LBUTTON) == 0))
        ReleaseCapture();
    const client::DevicePoint p = client::map_to_device(w.geometry(), x, y);
    if (msg == WM_LBUTTONDOWN && client::is_keypad_device(int(w.connection().width))) {
        keypad_click(w, p);
        return;
    }
    if (counts_click(msg)) ++w.connection().counters.mouse_clicks;
    send_or_queue(w, InputEvent::mouse(mouse_code(msg), p.x, p.y));
}

// The skin's hotspot tips appear after five quiet ticks.
void on_hover_timer(DeviceWindow& w) {
    hotspot_hover_tick(w);
}

} // namespace orv::window
