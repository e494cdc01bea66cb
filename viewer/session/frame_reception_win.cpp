// One frame pass: request, header, payload, then the client core's frame store decodes it into
// the bitmap shown now and tells the changed rectangle, which is marked.
//
// The store is shaped once per screen shown (main, 16-colour, alternate) and pointed at that
// bitmap's pixels: 16- and 8-bit frames and the 4-bit pictures decode straight into the DIB
// section; 2-bit pictures and turned 2- and 4-bit frame buffers keep a frame picture of the
// store's own, brought into the 4-bit bitmap upright.
#include <algorithm>
#include <cstring>
#include <span>

#include "client/frame_store.h"
#include "link/bytes.h"
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/records.h"
#include "viewer/session/session_win.h"
#include "win/dib.h"

namespace orv::session {

namespace {

using orv::link::FrameKind, orv::link::kFrameHeaderSize;
using orv::link::kGetAltFrame, orv::link::kGetFrame, orv::link::kGetFrame4, orv::link::kGetPalette,
    orv::link::kResync, orv::link::kPaletteChangedMarker;
constexpr DWORD kQuietMs = 30;

// What one pass works on: the store's shape, the request and the bitmap the frames go into.
struct Screen {
    orv::client::FrameShape shape;
    uint8_t request;
    uint8_t* FrameBitmaps::*pixels;
};

Screen choose_screen(const client::ConnectionRecord& r, const SessionState& win) {
    if (win.flip && r.alt_bpp != 0)
        return {{FrameKind::alternate, r.alt_width, r.alt_height, 0},
                kGetAltFrame,
                &FrameBitmaps::alt_pixels};
    const uint32_t rot = r.rotation;
    switch (r.bpp) {
    case 16:
        if (win.sixteen_colour)
            return {{FrameKind::irgb4, r.width, r.height, 0},
                    kGetFrame4,
                    &FrameBitmaps::sixteen_pixels};
        return {{FrameKind::rgb16, r.width, r.height, 0}, kGetFrame, &FrameBitmaps::main_pixels};
    case 8:
        return {{FrameKind::index8, r.width, r.height, 0}, kGetFrame, &FrameBitmaps::main_pixels};
    case 4:
        return {
            {FrameKind::index4, r.width, r.height, rot}, kGetFrame4, &FrameBitmaps::sixteen_pixels};
    default:
        return {
            {FrameKind::index2, r.width, r.height, rot}, kGetFrame, &FrameBitmaps::sixteen_pixels};
    }
}

enum class Shaping { ready, reshaped, none };

// Under paint_lock: the store shaped for `s` and pointed at its bitmap; `none` when there is no
// bitmap to decode into. New bitmaps of the same shape (a new palette) keep the decoder and start
// from a zero picture, as the old bitmaps did; `reshaped` tells that the screen shown changed
// (main, 16-colour, alternate), whose picture the device's history no longer matches.
Shaping shape_reception(SessionState& win, const Screen& s) {
    FrameBitmaps* f = win.frames.get();
    if (!f || !(f->*s.pixels)) return Shaping::none;
    const unsigned bits = orv::client::shown_bits(s.shape.kind);
    const size_t pitch = orv::win::dib_row_bytes(s.shape.width, bits);
    std::span<uint8_t> memory(f->*s.pixels, pitch * s.shape.height);
    if (win.reception_for == f->generation && win.reception.shape() == s.shape &&
        win.reception.shown().data == memory.data())
        return Shaping::ready;
    const bool other_screen = win.reception.sized() && !(win.reception.shape() == s.shape);
    win.reception_for = 0;
    if (!win.reception.size_for(s.shape, memory, pitch, f->receive.size() - kFrameHeaderSize))
        return Shaping::none;
    win.reception_for = f->generation;
    return other_screen ? Shaping::reshaped : Shaping::ready;
}

// The device clears its history on RESYNC; the viewer clears its picture to match.
void clear_reception(SessionState& win) {
    std::lock_guard<std::mutex> painting(win.paint_lock);
    if (win.frames && win.reception_for == win.frames->generation) win.reception.restart();
}

void resynchronise(Link& link, SessionState& win) {
    link.discard_pending(kQuietMs);
    clear_reception(win);
    if (link.send_command(kResync)) link.read_reply();
}

// After an exchange that ran out of time the device gets this long to answer RESYNC; a device
// that does not is gone, so a silent device costs one silence limit, not one per wait.
constexpr DWORD kResyncAnswerMs = 2000;

// False when the device did not answer the RESYNC in time.
bool resynchronise_after_silence(Link& link, SessionState& win) {
    link.discard_pending(kQuietMs);
    clear_reception(win);
    Link::Exchange answer(link, std::min(kResyncAnswerMs, link.silence_limit_ms()));
    if (!link.send_command(kResync)) return false;
    return link.read_reply() != 0 || !answer.silent();
}

// The 8-bit palette check; false when the pass ends here.
bool palette_check(SessionProgram& p, uint32_t slot, Link& link) {
    if (!link.send_command(kGetPalette)) return false;
    Sleep(20);
    uint8_t marker[4];
    const size_t got = link.receive(marker, 4);
    if (got == 4 && orv::link::get_u32(marker) == 0) return true;
    SessionState& win = p.sessions[slot];
    if (got == 4 && orv::link::get_u32(marker) == kPaletteChangedMarker) {
        if (link.receive(win.palette.data(), 1024) == 1024) {
            {
                std::lock_guard<std::mutex> hold(p.bitmap_lock);
                p.device_palette = win.palette;
            }
            create_frame_bitmaps(p, slot);
            if (HWND w = win.window) PostMessageW(w, orv::app::kMsgPaletteChanged, 0, 0);
            return false;
        }
    }
    resynchronise(link, win);
    return false;
}

// Tells the device window which bitmap rectangle changed; the window knows where it shows it.
void mark_changed(SessionState& win, const orv::link::FrameRegion& r) {
    if (HWND w = win.window)
        PostMessageW(w, orv::app::kMsgFramePainted, MAKEWPARAM(WORD(r.left), WORD(r.top)),
                     MAKELPARAM(WORD(r.right), WORD(r.bottom)));
}

// Receives, checks and applies one frame.
enum class Outcome { applied, unchanged, resync, closed };

Outcome receive_frame(Link& link, Link::Exchange& exchange, const Screen& s, SessionState& win,
                      orv::link::FrameRegion& changed) {
    FrameBitmaps* f = win.frames.get();
    uint8_t* head = f->receive.data();
    if (link.receive(head, 2) < 2) return Outcome::closed;
    const uint16_t size = orv::link::get_u16(head);
    const bool two_bit = s.shape.kind == FrameKind::index2 || s.shape.kind == FrameKind::alternate;
    if (two_bit && (size < 20 || size > 1024)) return Outcome::closed;
    if (size != kFrameHeaderSize) return Outcome::resync;
    if (link.receive(head + 2, kFrameHeaderSize - 2) < kFrameHeaderSize - 2) return Outcome::resync;
    // The store checks the header, once: its size, the data length against the receive buffer's
    // room and the region. Only the session thread reshapes the store, so no lock is needed here.
    const orv::link::CheckedHeader checked = win.reception.check_header(head);
    const orv::link::FrameHeader& h = checked.header();
    if (checked.status() == orv::link::FrameStatus::bad_header ||
        checked.status() == orv::link::FrameStatus::too_long)
        return Outcome::resync;
    if (h.data_length == 0) return Outcome::unchanged;
    // A long payload may take its time on a slow link: 1 ms per 8 bytes beyond the deadline.
    exchange.extend(h.data_length / 8);
    // Read whole even when the region is bad, so the stream stays in step.
    if (link.receive(head + kFrameHeaderSize, h.data_length) < h.data_length)
        return Outcome::resync;
    // The store checks the CRC and decodes the whole payload into its own scratch before the
    // picture changes; any failure leaves the bitmap as it was.
    std::lock_guard<std::mutex> painting(win.paint_lock);
    if (win.frames.get() != f || win.reception_for != f->generation) return Outcome::resync;
    if (win.reception.apply(checked, head + kFrameHeaderSize) != orv::link::FrameStatus::ok)
        return Outcome::resync;
    if (!win.reception.last_region()) return Outcome::unchanged;
    changed = *win.reception.last_region();
    return Outcome::applied;
}

} // namespace

void frame_pass(SessionProgram& p, uint32_t slot) {
    SessionState& win = p.sessions[slot];
    const client::ConnectionRecord& rec = p.slots.record(slot);
    Link& link = p.links[slot];
    const uint32_t counter = ++win.frame_counter;
    HWND w = win.window;
    if (w && IsIconic(w) && !minimized_pass_due(counter, win.refresh)) return;
    if (!win.frames) return;
    const Screen s = choose_screen(rec, win);
    std::lock_guard<std::mutex> reading(link.read_lock);
    if (s.shape.kind == FrameKind::index8 && palette_check_due(counter, win.refresh) &&
        !palette_check(p, slot, link))
        return;
    Shaping shaping;
    {
        std::lock_guard<std::mutex> painting(win.paint_lock);
        shaping = shape_reception(win, s);
    }
    if (shaping == Shaping::none) return;
    // Another screen shown starts from a zero picture: the device's history must start so too.
    if (shaping == Shaping::reshaped) resynchronise(link, win);
    Link::Exchange exchange(link);
    if (!link.send_command(s.request)) return;
    orv::link::FrameRegion region;
    switch (receive_frame(link, exchange, s, win, region)) {
    case Outcome::closed:
        // A window that is already closing has aborted the link: nothing more to tell it.
        if (HWND window = win.window; window && !link.aborted())
            PostMessageW(window, orv::app::kMsgPeerGone,
                         exchange.silent() ? orv::app::kPeerSilent : orv::app::kPeerClosed, 0);
        return;
    case Outcome::resync:
        if (!exchange.silent()) {
            resynchronise(link, win);
            return;
        }
        if (resynchronise_after_silence(link, win)) return;
        // The device stopped answering: the session ends, and nothing more is sent to it.
        if (HWND window = win.window; window && !link.aborted())
            PostMessageW(window, orv::app::kMsgPeerGone, orv::app::kPeerSilent, 0);
        link.abort();
        return;
    case Outcome::unchanged:
        return;
    case Outcome::applied:
        break;
    }
    mark_changed(win, region);
}

} // namespace orv::session
