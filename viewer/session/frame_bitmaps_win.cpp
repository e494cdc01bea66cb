// Creating, replacing and freeing a slot's frame bitmaps and buffers.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "viewer/session/session_win.h"
#include "win/dib.h"

namespace orv::session {

namespace {

// The fixed palette of 16-colour pictures, index = IRGB.
constexpr uint8_t kSixteenColours[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {192, 192, 192}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};

uint32_t shown_depth(uint32_t bpp) {
    return bpp == 2 ? 4 : bpp;
}

// Makes one DIB section and keeps its bitmap and pixels in the store's fields.
bool make(const orv::win::DibLayout& layout, std::span<const RGBQUAD> colours,
          orv::win::Bitmap& bitmap, uint8_t*& pixels) {
    orv::win::DibSection dib = orv::win::make_dib_section(layout, colours);
    pixels = dib.pixels;
    bitmap = std::move(dib.bitmap);
    return bitmap.valid() && pixels;
}

bool create_bitmaps(FrameBitmaps& f, const client::ConnectionRecord& r, const uint8_t* palette) {
    // The device palette as a colour table; its first 16 entries colour the 4-bit pictures of
    // devices below 16 bits, the fixed 16-colour palette those of 16-bit devices.
    std::array<RGBQUAD, 256> device{};
    orv::win::colours_from_rgbx({palette, 1024}, device);
    std::array<RGBQUAD, 256> sixteen = device;
    if (r.bpp == 16)
        for (int i = 0; i < 16; ++i)
            sixteen[i] =
                RGBQUAD{kSixteenColours[i][2], kSixteenColours[i][1], kSixteenColours[i][0], 0};
    const uint32_t depth = shown_depth(r.bpp);
    bool ok = make({r.width, r.height, depth}, device, f.main_bitmap, f.main_pixels);
    ok = make({r.width, r.height, 4}, std::span(sixteen).first(16), f.sixteen_bitmap,
              f.sixteen_pixels) &&
         ok;
    if (r.alt_bpp != 0)
        ok = make({r.alt_width, r.alt_height, shown_depth(r.alt_bpp)}, sixteen, f.alt_bitmap,
                  f.alt_pixels) &&
             ok;
    return ok;
}

} // namespace

// Bytes of one frame in the device's layout: width x height x d / 8 with 2 bits counted as 4;
// the alternate screen's frame fits too.
size_t frame_bytes(const client::ConnectionRecord& r) {
    const size_t main = size_t(r.width) * r.height * shown_depth(r.bpp) / 8;
    const size_t alt = size_t(r.alt_width) * r.alt_height * shown_depth(r.alt_bpp) / 8;
    return std::max(main, alt);
}

bool create_frame_bitmaps(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return false;
    const client::ConnectionRecord& r = p.slots.record(slot);
    SessionState& win = p.sessions[slot];
    auto store = std::make_unique<FrameBitmaps>();
    {
        std::lock_guard<std::mutex> hold(p.bitmap_lock);
        if (!create_bitmaps(*store, r, win.palette.data())) return false;
    }
    store->receive.assign(2 * frame_bytes(r) + 20, 0);
    std::unique_ptr<FrameBitmaps> old;
    {
        std::lock_guard<std::mutex> hold(win.paint_lock);
        store->generation = ++win.bitmaps_made;
        old = std::move(win.frames);
        win.frames = std::move(store);
    }
    return true; // the old bitmaps go here, after the new ones are in place
}

void free_frame_bitmaps(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return;
    SessionState& win = p.sessions[slot];
    std::unique_ptr<FrameBitmaps> old;
    std::lock_guard<std::mutex> hold(win.paint_lock);
    old = std::move(win.frames);
    win.reception_for = 0;
}

} // namespace orv::session
