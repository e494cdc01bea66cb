// One frame pass: request, header, payload, CRC, decode into the reference, bitmap, marking.
//
// Every reception keeps its reference in the frame's own layout (rows packed without padding)
// and copies the changed rows into the DIB section under the window's paint lock, so the 8-bit
// reception too keeps a reference of its own instead of decoding into the displayed bitmap.
#include <algorithm>
#include <cstring>

#include "link/bytes.h"
#include "link/commands.h"
#include "link/frame_codec.h"
#include "link/records.h"
#include "viewer/session/session_win.h"
#include "viewer/session/turned_frames.h"

namespace orv::session {

namespace {

using orv::link::FrameKind, orv::link::kFrameHeaderSize;
using orv::link::kGetAltFrame, orv::link::kGetFrame, orv::link::kGetFrame4, orv::link::kGetPalette,
    orv::link::kResync, orv::link::kPaletteChangedMarker;
constexpr DWORD kQuietMs = 30;

// What one pass works on.
struct Screen {
    FrameKind kind;
    uint8_t request;
    bool alternate;
    bool turned; // a 2- or 4-bit frame buffer turned by 90 or 270 degrees
    uint32_t rotation;
    int width, height; // as the user sees the screen
};

int kind_bits(FrameKind k) {
    return int(orv::link::frame_bits_per_pixel(k));
}
bool straight_copy(FrameKind k) {
    return k == FrameKind::rgb16 || k == FrameKind::index8;
}

Screen choose_screen(const client::ConnectionRecord& r, const SessionState& win) {
    if (win.flip && r.alt_bpp != 0)
        return {FrameKind::alternate, kGetAltFrame,     true, false, 0,
                int(r.alt_width),     int(r.alt_height)};
    const int w = int(r.width), h = int(r.height);
    const bool turned = (r.bpp == 2 || r.bpp == 4) && (r.rotation == 90 || r.rotation == 270);
    switch (r.bpp) {
    case 16:
        if (win.sixteen_colour) return {FrameKind::irgb4, kGetFrame4, false, false, 0, w, h};
        return {FrameKind::rgb16, kGetFrame, false, false, 0, w, h};
    case 8:
        return {FrameKind::index8, kGetFrame, false, false, 0, w, h};
    case 4:
        return {FrameKind::index4, kGetFrame4, false, turned, r.rotation, w, h};
    default:
        return {FrameKind::index2, kGetFrame, false, turned, r.rotation, w, h};
    }
}

// The device clears its history on RESYNC; the viewer clears its reference to match.
void resynchronise(Link& link, std::vector<uint8_t>& reference) {
    link.discard_pending(kQuietMs);
    std::fill(reference.begin(), reference.end(), 0);
    if (link.send_command(kResync)) link.read_reply();
}

// After an exchange that ran out of time the device gets this long to answer RESYNC; a device
// that does not is gone, so a silent device costs one silence limit, not one per wait.
constexpr DWORD kResyncAnswerMs = 2000;

// False when the device did not answer the RESYNC in time.
bool resynchronise_after_silence(Link& link, std::vector<uint8_t>& reference) {
    link.discard_pending(kQuietMs);
    std::fill(reference.begin(), reference.end(), 0);
    Link::Exchange answer(link, std::min(kResyncAnswerMs, link.silence_limit_ms()));
    if (!link.send_command(kResync)) return false;
    return link.read_reply() != 0 || !answer.silent();
}

// The 8-bit palette check; false when the pass ends here.
bool palette_check(SessionProgram& p, uint32_t slot, Link& link, FrameStore& f) {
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
    resynchronise(link, f.reference);
    return false;
}

// Copies the changed rows of a 16- or 8-bit reference into the main bitmap.
void copy_rows(const Screen& s, const FrameStore& f, const DeviceRect& r, uint8_t* bits) {
    const int bpp = kind_bits(s.kind);
    const size_t src_stride = packed_row_bytes(s.width, bpp),
                 dst_stride = dib_row_bytes(s.width, bpp);
    for (int y = r.y1; y <= r.y2; ++y)
        std::memcpy(bits + size_t(y) * dst_stride, f.reference.data() + size_t(y) * src_stride,
                    src_stride);
}

// Brings the applied region into its bitmap and returns the bitmap rectangle it changed.
DeviceRect bring_into_bitmap(const Screen& s, FrameStore& f, const DeviceRect& region) {
    const std::vector<uint8_t>& ref = s.alternate ? f.alt_reference : f.reference;
    if (straight_copy(s.kind)) {
        uint8_t* bits = s.alternate ? f.alt_pixels : f.main_pixels;
        if (bits) copy_rows(s, f, region, bits);
        return region;
    }
    Picture4 dst{s.alternate ? f.alt_pixels : f.sixteen_pixels, dib_row_bytes(s.width, 4), s.width,
                 s.height};
    if (!dst.pixels) return region;
    const int bpp = kind_bits(s.kind);
    if (s.turned) return convert_turned(ref.data(), bpp, s.rotation, region, dst);
    copy_rows_to_4bit(ref.data(), bpp, region, dst);
    return region;
}

// Tells the device window which bitmap rectangle changed; the window knows where it shows it.
void mark_changed(SessionState& win, const DeviceRect& r) {
    if (HWND w = win.window)
        PostMessageW(w, orv::app::kMsgFramePainted, MAKEWPARAM(WORD(r.x1), WORD(r.y1)),
                     MAKELPARAM(WORD(r.x2), WORD(r.y2)));
}

// Receives, checks and applies one frame.
enum class Outcome { applied, unchanged, resync, closed };

Outcome receive_frame(Link& link, Link::Exchange& exchange, const Screen& s, FrameStore& f,
                      orv::link::FrameDecoder& decoder, DeviceRect& changed) {
    uint8_t* head = f.receive.data();
    if (link.receive(head, 2) < 2) return Outcome::closed;
    const uint16_t size = orv::link::get_u16(head);
    const bool two_bit = s.kind == FrameKind::index2 || s.kind == FrameKind::alternate;
    if (two_bit && (size < 20 || size > 1024)) return Outcome::closed;
    if (size != kFrameHeaderSize) return Outcome::resync;
    if (link.receive(head + 2, kFrameHeaderSize - 2) < kFrameHeaderSize - 2) return Outcome::resync;
    const int columns = s.turned ? s.height : s.width, rows = s.turned ? s.width : s.height;
    std::vector<uint8_t>& ref = s.alternate ? f.alt_reference : f.reference;
    const size_t pitch = orv::link::frame_row_bytes(s.kind, unsigned(columns));
    if (pitch * size_t(rows) > ref.size()) return Outcome::resync;
    // The decoder checks the header, once: its size, the data length against the receive
    // buffer's room and the region.
    const orv::link::CheckedHeader checked =
        decoder.check_header(s.kind, head, unsigned(columns), unsigned(rows));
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
    const orv::link::PictureView picture{ref.data(), pitch, unsigned(columns), unsigned(rows)};
    std::optional<orv::link::FrameRegion> region;
    // The decoder checks the CRC and decodes the whole payload into its own scratch before the
    // reference changes; any failure leaves the reference as it was.
    if (decoder.decode(checked, head + kFrameHeaderSize, picture, &region) !=
        orv::link::FrameStatus::ok)
        return Outcome::resync;
    if (!region) return Outcome::unchanged;
    changed = DeviceRect{region->left, region->top, region->right, region->bottom};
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
    FrameStore& f = *win.frames;
    if (s.kind == FrameKind::index8 && palette_check_due(counter, win.refresh) &&
        !palette_check(p, slot, link, f))
        return;
    Link::Exchange exchange(link);
    if (!link.send_command(s.request)) return;
    const size_t room = f.receive.size() - kFrameHeaderSize; // any payload the buffer holds
    if (!win.decoder || win.decoder->payload_limit() != room)
        win.decoder = std::make_unique<orv::link::FrameDecoder>(room);
    DeviceRect region;
    switch (receive_frame(link, exchange, s, f, *win.decoder, region)) {
    case Outcome::closed:
        // A window that is already closing has aborted the link: nothing more to tell it.
        if (HWND window = win.window; window && !link.aborted())
            PostMessageW(window, orv::app::kMsgPeerGone,
                         exchange.silent() ? orv::app::kPeerSilent : orv::app::kPeerClosed, 0);
        return;
    case Outcome::resync:
        if (!exchange.silent()) {
            resynchronise(link, s.alternate ? f.alt_reference : f.reference);
            return;
        }
        if (resynchronise_after_silence(link, s.alternate ? f.alt_reference : f.reference)) return;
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
    DeviceRect changed;
    {
        std::lock_guard<std::mutex> painting(win.paint_lock);
        changed = bring_into_bitmap(s, f, region);
    }
    mark_changed(win, changed);
}

} // namespace orv::session
