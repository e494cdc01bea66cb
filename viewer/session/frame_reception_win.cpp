// One frame pass: request, header, payload, CRC, decode into the reference, bitmap, marking.
//
// Every reception keeps its reference in the frame's own layout (rows packed without padding)
// and copies the changed rows into the DIB section under the window's paint lock, so the 8-bit
// reception too keeps a reference of its own instead of decoding into the displayed bitmap.
#include <algorithm>
#include <cstring>

#include "link/commands.h"
#include "link/crc32.h"
#include "link/records.h"
#include "viewer/session/frame_apply.h"
#include "link/bytes.h"
#include "viewer/session/session_win.h"
#include "viewer/session/turned_frames.h"

namespace orv::session {

namespace {

using orv::link::kGetAltFrame, orv::link::kGetFrame, orv::link::kGetFrame4, orv::link::kGetPalette,
    orv::link::kResync, orv::link::kPaletteChangedMarker;
constexpr DWORD kQuietMs = 30;

// What one pass works on.
struct Screen {
    FramePixels kind;
    uint8_t request;
    bool alternate;
    bool turned;        // a 2- or 4-bit frame buffer turned by 90 or 270 degrees
    uint32_t rotation;
    int width, height;  // as the user sees the screen
};

Screen choose_screen(const ConnectionRecord& r, const ViewWindowRecord& win) {
    if (win.flip && r.alt_bpp != 0) {
        const FramePixels k = r.alt_bpp == 16 ? FramePixels::bits16
                              : r.alt_bpp == 8 ? FramePixels::bits8
                              : r.alt_bpp == 4 ? FramePixels::bits4 : FramePixels::bits2;
        return {k, kGetAltFrame, true, false, 0, int(r.alt_width), int(r.alt_height)};
    }
    const int w = int(r.width), h = int(r.height);
    const bool turned = (r.bpp == 2 || r.bpp == 4) && (r.rotation == 90 || r.rotation == 270);
    switch (r.bpp) {
    case 16:
        if (win.sixteen_colour) return {FramePixels::bits4, kGetFrame4, false, false, 0, w, h};
        return {FramePixels::bits16, kGetFrame, false, false, 0, w, h};
    case 8: return {FramePixels::bits8, kGetFrame, false, false, 0, w, h};
    case 4: return {FramePixels::bits4, kGetFrame4, false, turned, r.rotation, w, h};
    default: return {FramePixels::bits2, kGetFrame, false, turned, r.rotation, w, h};
    }
}

// The device clears its history on RESYNC; the viewer clears its reference to match.
void resynchronise(Link& link, std::vector<uint8_t>& reference) {
    link.discard_pending(kQuietMs);
    std::fill(reference.begin(), reference.end(), 0);
    if (link.send_command(kResync)) link.read_reply();
}

// The 8-bit palette check; false when the pass ends here.
bool palette_check(SessionProgram& p, uint32_t slot, Link& link, FrameStore& f) {
    if (!link.send_command(kGetPalette)) return false;
    Sleep(20);
    uint8_t marker[4];
    const size_t got = link.receive(marker, 4);
    if (got == 4 && orv::link::get_u32(marker) == 0) return true;
    ViewWindowRecord& win = p.windows[slot];
    if (got == 4 && orv::link::get_u32(marker) == kPaletteChangedMarker) {
        if (link.receive(win.palette.data(), 1024) == 1024) {
            {
                std::lock_guard<std::mutex> hold(p.bitmap_lock);
                p.device_palette = win.palette;
            }
            create_frame_bitmaps(p, slot);
            if (HWND w = win.window) PostMessageW(w, WM_COMMAND, kRefreshCommand, 0);
            return false;
        }
    }
    resynchronise(link, f.reference);
    return false;
}

// Copies the changed rows of a 16- or 8-bit reference into the main bitmap.
void copy_rows(const Screen& s, const FrameStore& f, const DeviceRect& r, uint8_t* bits) {
    const int bpp = pixel_bits(s.kind);
    const size_t src_stride = packed_row_bytes(s.width, bpp), dst_stride = dib_row_bytes(s.width, bpp);
    for (int y = r.y1; y <= r.y2; ++y)
        std::memcpy(bits + size_t(y) * dst_stride, f.reference.data() + size_t(y) * src_stride,
                    src_stride);
}

// Brings the applied region into its bitmap and returns the bitmap rectangle it changed.
DeviceRect bring_into_bitmap(const Screen& s, FrameStore& f, const DeviceRect& region) {
    const std::vector<uint8_t>& ref = s.alternate ? f.alt_reference : f.reference;
    if (s.kind == FramePixels::bits16 || s.kind == FramePixels::bits8) {
        uint8_t* bits = s.alternate ? f.alt_pixels : f.main_pixels;
        if (bits) copy_rows(s, f, region, bits);
        return region;
    }
    Picture4 dst{s.alternate ? f.alt_pixels : f.sixteen_pixels, dib_row_bytes(s.width, 4), s.width,
                 s.height};
    if (!dst.pixels) return region;
    const int bpp = pixel_bits(s.kind);
    if (s.turned) return convert_turned(ref.data(), bpp, s.rotation, region, dst);
    copy_rows_to_4bit(ref.data(), bpp, region, dst);
    return region;
}

void mark_changed(SessionProgram& p, uint32_t slot, const Screen& s, const DeviceRect& r) {
    ViewWindowRecord& win = p.windows[slot];
    HWND w = win.window;
    if (!w) return;
    const ViewPlacement v{s.width,         s.height,        win.rotation,
                          int(win.scale),  win.skin_x,      win.skin_y,
                          win.toolbar_height};
    const WindowRect m = mark_rect(r, v);
    const RECT rect{m.left, m.top, m.right, m.bottom};
    InvalidateRect(w, &rect, TRUE);
}

// Receives, checks and applies one frame; false when the pass must resynchronise.
enum class Outcome { applied, unchanged, resync, closed };

Outcome receive_frame(Link& link, const Screen& s, FrameStore& f, ReceivedHeader& h) {
    uint8_t* head = f.receive.data();
    if (link.receive(head, 2) < 2) return Outcome::closed;
    const uint16_t size = orv::link::get_u16(head);
    if (s.kind == FramePixels::bits2 && !s.alternate && (size < 20 || size > 1024))
        return Outcome::closed;
    if (size != kFrameHeaderSize) return Outcome::resync;
    if (link.receive(head + 2, kFrameHeaderSize - 2) < kFrameHeaderSize - 2) return Outcome::resync;
    h = parse_header(head);
    // Any payload that fits the receive buffer is taken: noisy screens code above raw size.
    if (h.length > f.receive.size() - kFrameHeaderSize) return Outcome::resync;
    if (h.length == 0) return Outcome::unchanged;
    uint8_t* payload = head + kFrameHeaderSize;
    if (link.receive(payload, h.length) < h.length) return Outcome::resync;
    if (orv::link::crc32(payload, h.length) != h.crc) return Outcome::resync;
    const int columns = s.turned ? s.height : s.width, rows = s.turned ? s.width : s.height;
    std::vector<uint8_t>& ref = s.alternate ? f.alt_reference : f.reference;
    const size_t need = packed_row_bytes(columns, pixel_bits(s.kind)) * size_t(rows);
    if (need > ref.size()) return Outcome::resync;
    ReferencePicture picture{std::span(ref.data(), need), columns, rows};
    if (!apply_frame(s.kind, h, std::span<const uint8_t>(payload, h.length), picture, f.scratch))
        return Outcome::resync;
    return Outcome::applied;
}

} // namespace

void frame_pass(SessionProgram& p, uint32_t slot) {
    ViewWindowRecord& win = p.windows[slot];
    const ConnectionRecord& rec = p.slots.record(slot);
    Link& link = p.links[slot];
    const uint32_t counter = ++win.frame_counter;
    HWND w = win.window;
    if (w && IsIconic(w) && !minimized_pass_due(counter, win.refresh)) return;
    if (!win.frames) return;
    const Screen s = choose_screen(rec, win);
    std::lock_guard<std::mutex> reading(link.read_lock);
    FrameStore& f = *win.frames;
    if (s.kind == FramePixels::bits8 && !s.alternate && palette_check_due(counter, win.refresh) &&
        !palette_check(p, slot, link, f))
        return;
    if (!link.send_command(s.request)) return;
    ReceivedHeader h;
    switch (receive_frame(link, s, f, h)) {
    case Outcome::closed:
        // A window that is already closing has aborted the link: nothing more to tell it.
        if (HWND window = win.window; window && !link.aborted()) PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    case Outcome::resync:
        resynchronise(link, s.alternate ? f.alt_reference : f.reference);
        return;
    case Outcome::unchanged: return;
    case Outcome::applied: break;
    }
    DeviceRect changed;
    {
        std::lock_guard<std::mutex> painting(win.paint_lock);
        changed = bring_into_bitmap(s, f, h.region);
    }
    mark_changed(p, slot, s, changed);
}

} // namespace orv::session
