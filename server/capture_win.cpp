// Capture start-up, the capture thread and the frame hand-over (see capture_win.h).
#include "server/capture_win.h"

#include "link/commands.h"
#include "server/registry_win.h"
#include "win/dib.h"
#include "win/gdi.h"
#include "win/system_palette.h"

#include <algorithm>
#include <cstring>

namespace orv::server {
namespace {

constexpr DWORD kFrameWaitMs = 1000;
// Beside the request code in request_code: the session chose tile frames.
constexpr uint32_t kTileRequest = 0x100;

// Where a kind keeps its history and how the codec names it.
struct KindPlan {
    CaptureKind kind;
    link::FrameKind frame_kind;
    uint32_t counter; // index into CaptureState::counters; 5 = none (alternate)
};

bool alternate(CaptureKind k) {
    return k == CaptureKind::alternate;
}

std::vector<uint8_t>& history_of(CaptureState& c, CaptureKind k) {
    return alternate(k) ? c.alt_history : c.main_history;
}
std::vector<uint8_t>& current_of(CaptureState& c, CaptureKind k) {
    return alternate(k) ? c.alt_current : c.current;
}
std::vector<uint8_t>& rollback_of(CaptureState& c, CaptureKind k) {
    return alternate(k) ? c.alt_rollback : c.rollback;
}

void copy_region_rows(CaptureKind k, const Region& r, size_t row_bytes, const uint8_t* from,
                      uint8_t* to) {
    ByteSpan span = region_bytes(k, r);
    for (int32_t y = r.top; y <= r.bottom; ++y)
        memcpy(to + size_t(y) * row_bytes + span.first, from + size_t(y) * row_bytes + span.first,
               span.count);
}

uint32_t width_of(const CaptureState& c, CaptureKind k) {
    return alternate(k) ? kAltWidth : c.geometry.width;
}
uint32_t height_of(const CaptureState& c, CaptureKind k) {
    return alternate(k) ? kAltHeight : c.geometry.height;
}

// Bytes of the frame buffer from the source on, as the geometry describes it. A 16-bit buffer
// turned by 90 degrees starts at its last row, one turned by 270 at the end of its first row; the
// others are read row by row from the source (4-bit rows are W / 2 bytes whatever the pitch).
size_t bytes_from_source(const CaptureState& c) {
    const CaptureGeometry& g = c.geometry;
    const size_t pitch = size_t(g.pitch < 0 ? -int64_t(g.pitch) : g.pitch);
    if (g.depth == 16 && c.orientation == 90) return pitch;
    if (g.depth == 16 && c.orientation == 270) return g.width ? (g.width - 1) * pitch + 2 : 0;
    if (g.depth == 4) return size_t(g.width / 2) * g.height;
    return pitch * g.height;
}

void capture_kind(CaptureState& c, const KindPlan& plan, bool tiles) {
    uint32_t n = plan.counter < 5 ? ++c.counters[plan.counter] : 1;
    FrameSource src{c.source, c.geometry.pitch, c.geometry.width, c.geometry.height,
                    c.orientation.load()};
    if (alternate(plan.kind)) {
        src.pitch = int32_t(kAltSourcePitch);
        src.extent = bytes_from_source(c);
    }
    std::vector<uint8_t>& history = history_of(c, plan.kind);
    std::vector<uint8_t>& current = current_of(c, plan.kind);
    uint32_t w = width_of(c, plan.kind), h = height_of(c, plan.kind);
    size_t row_bytes = history_row_bytes(plan.kind, w);
    Region r = sample_region(plan.kind, src, history.data(), n, *c.reduction);
    std::optional<link::FrameRegion> region;
    if (!r.empty()) {
        gather_region(plan.kind, src, r, current.data(), *c.reduction);
        copy_region_rows(plan.kind, r, row_bytes, history.data(), rollback_of(c, plan.kind).data());
        c.undo = {true, plan.kind, r};
        region = link::FrameRegion{uint16_t(r.left), uint16_t(r.top), uint16_t(r.right),
                                   uint16_t(r.bottom)};
    }
    link::ConstPictureView cur{current.data(), row_bytes, w, h};
    link::PictureView hist{history.data(), row_bytes, w, h};
    if (tiles && c.tile_restart.exchange(0)) c.tiles.restart();
    auto res =
        tiles ? link::encode_tile_frame(c.tiles, c.encoder, plan.frame_kind, region, cur, hist,
                                        c.out.data(), c.out.size())
              : c.encoder.encode(plan.frame_kind, region, cur, hist, c.out.data(), c.out.size());
    c.frame_length = res.frame_length;
}

void undo_frame(CaptureState& c) {
    if (!c.undo.active) return;
    CaptureKind k = c.undo.kind;
    size_t row_bytes = history_row_bytes(k, width_of(c, k));
    copy_region_rows(k, c.undo.region, row_bytes, rollback_of(c, k).data(),
                     history_of(c, k).data());
    c.undo.active = false;
    // A tile frame that is never sent has moved the stream: the next one starts it afresh.
    c.tiles.restart();
}

void copy_screen(CaptureState& c) {
    if (!c.gdi || !c.screen_copy_dc) return;
    win::WindowDC screen(nullptr);
    HDC copy = c.screen_copy_dc.get();
    if (c.geometry.depth <= 8) {
        // Keep the copy's colour table equal to the system palette so that indices stay indices.
        RGBQUAD q[256];
        size_t n = win::read_system_colours({q, size_t(1) << c.geometry.depth}, screen.get());
        if (n) SetDIBColorTable(copy, 0, UINT(n), q);
    }
    BitBlt(copy, 0, 0, int(c.geometry.width), int(c.geometry.height), screen.get(), 0, 0, SRCCOPY);
    screen.reset();
    GdiFlush();
}

// Runs the capture the stored request code names; frame_length 0 when it names none.
void serve_request(CaptureState& c, uint32_t request) {
    const uint32_t code = request & 0xFF;
    const bool t = (request & kTileRequest) != 0;
    uint32_t d = c.geometry.depth;
    c.frame_length = 0;
    c.undo.active = false;
    if (code == link::kGetFrame) {
        copy_screen(c);
        if (d == 2) capture_kind(c, {CaptureKind::bits2, link::FrameKind::index2, 0}, t);
        if (d == 4) capture_kind(c, {CaptureKind::bits4, link::FrameKind::index4, 1}, t);
        if (d == 8) {
            c.orientation = 0;
            capture_kind(c, {CaptureKind::bits8, link::FrameKind::index8, 2}, t);
        }
        if (d == 16) capture_kind(c, {CaptureKind::bits16, link::FrameKind::rgb16, 3}, t);
    } else if (code == link::kGetFrame4) {
        copy_screen(c);
        if (d == 4) capture_kind(c, {CaptureKind::bits4, link::FrameKind::index4, 1}, t);
        if (d == 16) capture_kind(c, {CaptureKind::reduce4, link::FrameKind::irgb4, 4}, t);
        // 2- and 8-bit frame buffers hold too few bytes to be read as 16-bit pixels: an empty
        // frame.
        if (d == 2 || d == 8)
            link::write_empty_frame(c.out.data(), c.geometry.width, c.geometry.height);
        if (d == 2 || d == 8) c.frame_length = link::kFrameHeaderSize;
    } else if (code == link::kGetAltFrame || code == link::kGetAltFrame2) {
        capture_kind(c, {CaptureKind::alternate, link::FrameKind::alternate, 5}, t);
    }
}

bool build_screen_copy(CaptureState& c) {
    uint32_t d = c.geometry.depth;
    RGBQUAD colours[256] = {};
    size_t n = d <= 8 ? win::read_system_colours({colours, size_t(1) << d}) : 0;
    c.screen_copy = win::make_dib_section({c.geometry.width, c.geometry.height, d}, {colours, n});
    c.screen_copy_dc = win::make_memory_dc();
    if (!c.screen_copy || !c.screen_copy_dc) return false;
    // Selected for the life of the program: the capture blits into it on every frame.
    SelectObject(c.screen_copy_dc.get(), c.screen_copy.bitmap.get());
    c.screen_bits = c.screen_copy.pixels;
    return true;
}

void thread_setup(ServerState& state) {
    CaptureState& c = state.capture;
    c.fixed_address = false;
    c.long_oem = long_oem(state.oem);
    auto platform = registry_text(HKEY_LOCAL_MACHINE, L"Platform", L"Name", 512).value_or(u"");
    FixedAddressChoice f = fixed_address_choice(state.oem, platform);
    if (f.fixed) {
        // A desktop has no frame buffer at these addresses unless a driver publishes one there.
        if (const uint8_t* p = fixed_frame_buffer(f.address)) {
            c.source = p;
            c.fixed_address = true;
            if (f.orientation) c.orientation = *f.orientation;
        }
        if (f.clear_long_oem) c.long_oem = false;
    }
    if (c.gdi && build_screen_copy(c)) {
        c.source = c.screen_bits;
        c.orientation = 0;
        c.geometry.pitch = int32_t(((c.geometry.width * c.geometry.depth + 31) / 32) * 4);
        c.video = VideoMode::gdi;
    }
    state.post_refresh();
}

uint32_t slow_capture_delay() {
    auto raw = registry_raw(HKEY_LOCAL_MACHINE, kSettingsKey, L"CaptureDelay", 4);
    return raw ? decode_dword_value(*raw).value_or(0) : 0;
}

bool wait_until_not_abandoned(CaptureState& c, DWORD ms) {
    DWORD start = GetTickCount();
    while (c.handover.load() == kHandoverAbandoned) {
        DWORD spent = GetTickCount() - start;
        if (spent >= ms) return false;
        WaitForSingleObject(c.frame_ready, ms - spent);
    }
    return true;
}

} // namespace

const wchar_t* video_mode_text(VideoMode m) {
    switch (m) {
    case VideoMode::gdi:
        return L"GDI";
    case VideoMode::gapi:
        return L"GAPI";
    default:
        return L"N/A";
    }
}

bool capture_startup(ServerState& state) {
    CaptureState& c = state.capture;
    uint32_t depth = uint32_t(GetDeviceCaps(win::WindowDC(nullptr).get(), BITSPIXEL));
    c.video = VideoMode::none;
    c.gdi = true;
    state.gapi = probe_gapi();
    uint32_t w = uint32_t(GetSystemMetrics(SM_CXSCREEN)),
             h = uint32_t(GetSystemMetrics(SM_CYSCREEN));
    c.screen_width = w;
    c.screen_height = h;
    if (state.gapi.found) {
        // The frame buffer GAPI hands out is what is captured: its depth and size count.
        state.platforms[kRowKr3300].orientation = kr3300_orientation(state.gapi.x_pitch);
        c.source = state.gapi.frame;
        c.video = VideoMode::gapi;
        c.gdi = false;
        depth = state.gapi.bpp;
        w = state.gapi.width;
        h = state.gapi.height;
    } else if (depth > 16) {
        depth = 16; // a true-colour desktop is read through a 5-6-5 copy
    }
    c.reduction = std::make_unique<ReductionTable>();
    build_reduction_table(*c.reduction);
    state.oem = oem_info();
    auto reg_name = registry_text(HKEY_LOCAL_MACHINE, L"Platform", L"Name", 512).value_or(u"");
    auto tools =
        registry_text(HKEY_LOCAL_MACHINE, L"Windows CE Tools", L"Platform", 512).value_or(u"");
    state.platform_row =
        detect_platform(state.platforms, platform_name(state.oem, reg_name), tools);
    c.access16 = needs_16bit_access(state.oem);
    if (depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
    c.geometry = startup_geometry(depth, w, h, state.platforms, state.platform_row,
                                  {state.gapi.x_pitch, state.gapi.y_pitch});
    c.orientation = c.geometry.orientation;
    c.slow_capture_knob =
        registry_raw(HKEY_LOCAL_MACHINE, kSettingsKey, L"CaptureDelay", 4).has_value();
    return true;
}

void capture_allocate(ServerState& state) {
    CaptureState& c = state.capture;
    size_t w = c.geometry.width, h = c.geometry.height;
    c.out.assign(link::frame_buffer_size(unsigned(w), unsigned(h)), 0);
    c.main_history.assign(w * h * 2, 0);
    c.current.assign(w * h * 2, 0);
    c.rollback.assign(w * h * 2, 0);
    c.alt_history.assign(kAltWidth * kAltHeight * 2, 0);
    c.alt_current.assign(kAltWidth * kAltHeight * 2, 0);
    c.alt_rollback.assign(kAltWidth * kAltHeight * 2, 0);
    c.frame_requested = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    c.frame_ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

DWORD capture_thread(void* p) {
    auto& state = *static_cast<ServerState*>(p);
    CaptureState& c = state.capture;
    thread_setup(state);
    while (state.running) {
        if (WaitForSingleObject(c.frame_requested, kFrameWaitMs) != WAIT_OBJECT_0) continue;
        if (c.handover.load() != kHandoverWorking) continue;
        serve_request(c, c.request_code.load());
        if (c.slow_capture_knob) Sleep(slow_capture_delay());
        uint32_t expect = kHandoverWorking;
        if (!c.handover.compare_exchange_strong(expect, kHandoverDone)) {
            undo_frame(c);
            c.frame_length = 0;
            c.handover = kHandoverIdle;
        }
        SetEvent(c.frame_ready);
    }
    return 0;
}

std::span<const uint8_t> request_frame(ServerState& state, uint8_t code, bool tiles) {
    CaptureState& c = state.capture;
    if (!wait_until_not_abandoned(c, kFrameWaitMs)) return {};
    ResetEvent(c.frame_ready);
    c.request_code = code | (tiles ? kTileRequest : 0);
    c.handover = kHandoverWorking;
    SetEvent(c.frame_requested);
    WaitForSingleObject(c.frame_ready, kFrameWaitMs);
    uint32_t expect = kHandoverDone;
    if (c.handover.compare_exchange_strong(expect, kHandoverIdle))
        return {c.out.data(), c.frame_length};
    expect = kHandoverWorking;
    if (c.handover.compare_exchange_strong(expect, kHandoverAbandoned)) return {};
    expect = kHandoverDone; // finished between the wait and the swap
    if (c.handover.compare_exchange_strong(expect, kHandoverIdle))
        return {c.out.data(), c.frame_length};
    return {};
}

void reset_histories(ServerState& state) {
    CaptureState& c = state.capture;
    // An abandoned capture is finishing: let it undo itself first (it always ends).
    for (int i = 0; i < 30 && !wait_until_not_abandoned(c, kFrameWaitMs); ++i) {
    }
    std::fill(c.main_history.begin(), c.main_history.end(), 0);
    std::fill(c.alt_history.begin(), c.alt_history.end(), 0);
    c.tile_restart = 1;
}

} // namespace orv::server
