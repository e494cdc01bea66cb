// Painting the device screen: unrotated straight from the DIB section with StretchBlt, turned
// frames through the imaging library's scale-and-rotate into a bottom-up buffer drawn with
// StretchDIBits. The frame bitmaps are read under the window record's paint lock, which the
// session thread holds while it writes them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/image.h"
#include "imaging/scale.h"
#include "viewer/window/device_window_internal_win.h"
#include "win/dib.h"
#include "win/gdi.h"

namespace orv::window {

namespace {

// The bitmap the window shows in its current state.
Source choose_source(const DeviceWindow& w, const orv::session::FrameBitmaps& f) {
    const auto& c = w.connection();
    const auto& r = w.session();
    if (r.flip != 0 && c.alt_bpp != 0)
        return {f.alt_bitmap.get(), f.alt_pixels, int(c.alt_width), int(c.alt_height),
                c.alt_bpp == 2 ? 4 : int(c.alt_bpp)};
    if ((c.bpp == 16 && r.sixteen_colour != 0) || c.bpp == 4 || c.bpp == 2)
        return {f.sixteen_bitmap.get(), f.sixteen_pixels, int(c.width), int(c.height), 4};
    return {f.main_bitmap.get(), f.main_pixels, int(c.width), int(c.height), int(c.bpp)};
}

// A turned frame: the source turned by the view's rotation with the imaging library's
// scale-and-rotate, straight into the pixels of a DIB section kept for the next paint, and drawn
// from there like an unturned frame. The colour table comes from the source bitmap itself, so the
// turned picture has exactly the colours of the unturned one.
bool turn_into(TurnCache& cache, HDC memory, const Source& s, uint32_t rotation) {
    const bool swap = rotation == 90 || rotation == 270;
    const int ow = swap ? s.height : s.width, oh = swap ? s.width : s.height;
    if (!cache.bitmap || cache.width != ow || cache.height != oh || cache.depth != s.depth) {
        // Top-down, as the turn writes it; the colour table is set from the source at each paint.
        orv::win::DibSection section = orv::win::make_dib_section(
            {uint32_t(ow), uint32_t(oh), uint32_t(s.depth), orv::win::RowOrder::top_down}, {},
            memory);
        cache.pixels = section.pixels;
        cache.bitmap = std::move(section.bitmap);
        cache.width = ow, cache.height = oh, cache.depth = s.depth;
        if (!cache.bitmap) return false;
    }
    orv::img::ImageRecord image{};
    image.width = s.width;
    image.height = s.height;
    image.depth = int8_t(s.depth);
    image.row_bytes = int32_t(orv::win::dib_row_bytes(uint32_t(s.width), uint32_t(s.depth)));
    image.pixels = const_cast<uint8_t*>(s.pixels);
    image.data_size = uint32_t(image.row_bytes) * uint32_t(s.height);
    image.coding = orv::img::kRaw;
    image.row_order = orv::img::kTopFirst;
    orv::img::ScaleRequest q;
    q.target_width = ow;
    q.target_height = oh;
    q.target_row_bytes = int32_t(orv::win::dib_row_bytes(uint32_t(ow), uint32_t(s.depth)));
    q.rotation = int32_t(rotation);
    q.target_pixels = cache.pixels;
    GdiFlush();
    return orv::img::scale(image, q, 1) == orv::img::kOk;
}

void draw_screen(DeviceWindow& w, HDC dc, int px, int py) {
    auto& st = w.session();
    const auto& rec = w.prefs();
    std::lock_guard<std::mutex> painting(st.paint_lock);
    if (!st.frames) return;
    const Source s = choose_source(w, *st.frames);
    draw_source(dc, w.turned, s, rec.rotation, std::clamp<int>(int(rec.scale), 1, 4), px, py);
}

} // namespace

void draw_source(HDC dc, TurnCache& cache, const Source& s, uint32_t rotation, int scale, int px,
                 int py) {
    if (!s.bitmap || !s.pixels) return;
    orv::win::MemoryDC memory_dc = orv::win::make_memory_dc(dc);
    if (!memory_dc) return;
    HDC memory = memory_dc.get();
    orv::win::SelectScope selected(memory, s.bitmap);
    GdiFlush();
    SetStretchBltMode(dc, COLORONCOLOR);
    if (rotation == 90 || rotation == 180 || rotation == 270) {
        if (!turn_into(cache, memory, s, rotation)) return;
        if (s.depth <= 8) {
            RGBQUAD colours[256];
            const UINT n = GetDIBColorTable(memory, 0, 1u << s.depth, colours);
            orv::win::MemoryDC turned_dc = orv::win::make_memory_dc(dc);
            orv::win::SelectScope turned(turned_dc.get(), cache.bitmap.get());
            SetDIBColorTable(turned_dc.get(), 0, n, colours);
            StretchBlt(dc, px, py, cache.width * scale, cache.height * scale, turned_dc.get(), 0, 0,
                       cache.width, cache.height, SRCCOPY);
            return;
        }
        orv::win::SelectScope turned(memory, cache.bitmap.get());
        StretchBlt(dc, px, py, cache.width * scale, cache.height * scale, memory, 0, 0, cache.width,
                   cache.height, SRCCOPY);
        return;
    }
    StretchBlt(dc, px, py, s.width * scale, s.height * scale, memory, 0, 0, s.width, s.height,
               SRCCOPY);
}

void on_paint(DeviceWindow& w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w.hwnd, &ps);
    if (!dc) return;
    const auto& rec = w.prefs();
    const int s = std::clamp<int>(int(rec.scale), 1, 4);
    const bool skinned = paint_skin(w, dc, ps.rcPaint);
    draw_screen(w, dc, rec.skin_x * s, rec.toolbar_height + rec.skin_y * s);
    paint_hotspot_tip(w, dc);
    // Whatever the picture does not cover (a maximized window) is black, like the class brush.
    RECT client{};
    GetClientRect(w.hwnd, &client);
    const client::ViewGeometry g = w.geometry();
    client::ClientSize picture;
    if (!skinned || !skin_client_size(w, picture))
        picture = client::fit_client_size(g.width, g.height, s, g.rotation, g.toolbar_height);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (client.right > picture.width) {
        RECT r{picture.width, g.toolbar_height, client.right, client.bottom};
        FillRect(dc, &r, black);
    }
    if (client.bottom > picture.height) {
        RECT r{0, picture.height, std::min<LONG>(client.right, picture.width), client.bottom};
        FillRect(dc, &r, black);
    }
    EndPaint(w.hwnd, &ps);
}

} // namespace orv::window
