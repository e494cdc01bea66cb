// Creating, replacing and freeing a slot's frame bitmaps and buffers.
#include <algorithm>
#include <cstring>

#include "viewer/session/session_win.h"

namespace orv::session {

namespace {

// The fixed palette of 16-colour pictures, index = IRGB.
constexpr uint8_t kSixteenColours[16][3] = {
    {0, 0, 0},       {0, 0, 128},     {0, 128, 0},     {0, 128, 128},
    {128, 0, 0},     {128, 0, 128},   {128, 128, 0},   {128, 128, 128},
    {192, 192, 192}, {0, 0, 255},     {0, 255, 0},     {0, 255, 255},
    {255, 0, 0},     {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};

struct BitmapDescription {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
};

uint32_t shown_depth(uint32_t bpp) { return bpp == 2 ? 4 : bpp; }

void describe(BitmapDescription& d, uint32_t w, uint32_t h, uint32_t depth) {
    d.header = BITMAPINFOHEADER{};
    d.header.biSize = sizeof(BITMAPINFOHEADER);
    d.header.biWidth = LONG(w);
    d.header.biHeight = -LONG(h);
    d.header.biPlanes = 1;
    d.header.biBitCount = WORD(depth);
    d.header.biCompression = BI_RGB;
    if (depth == 16) {
        d.header.biCompression = BI_BITFIELDS;
        const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(d.colours, masks, sizeof masks);
    }
}

void set_colours(RGBQUAD* c, const uint8_t* rgbx, size_t n) {
    for (size_t i = 0; i < n; ++i) c[i] = RGBQUAD{rgbx[4 * i + 2], rgbx[4 * i + 1], rgbx[4 * i], 0};
}

HBITMAP make_dib(const BitmapDescription& d, uint8_t*& pixels) {
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP b = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&d), DIB_RGB_COLORS,
                                 &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    pixels = static_cast<uint8_t*>(bits);
    return b;
}

bool create_bitmaps(FrameStore& f, const ConnectionRecord& r, const uint8_t* palette) {
    BitmapDescription d{};
    const uint32_t depth = shown_depth(r.bpp);
    describe(d, r.width, r.height, depth);
    if (depth == 8) set_colours(d.colours, palette, 256);
    f.main_bitmap = make_dib(d, f.main_pixels);
    describe(d, r.width, r.height, 4);
    if (r.bpp == 16) {
        for (int i = 0; i < 16; ++i)
            d.colours[i] = RGBQUAD{kSixteenColours[i][2], kSixteenColours[i][1],
                                   kSixteenColours[i][0], 0};
    } else {
        // Below 8 bits the device palette's first entries; at 8 bits as set for the main bitmap.
        set_colours(d.colours, palette, 16);
    }
    f.sixteen_bitmap = make_dib(d, f.sixteen_pixels);
    if (r.alt_bpp != 0) {
        const RGBQUAD kept[16] = {d.colours[0], d.colours[1], d.colours[2],  d.colours[3],
                                  d.colours[4], d.colours[5], d.colours[6],  d.colours[7],
                                  d.colours[8], d.colours[9], d.colours[10], d.colours[11],
                                  d.colours[12], d.colours[13], d.colours[14], d.colours[15]};
        describe(d, r.alt_width, r.alt_height, shown_depth(r.alt_bpp));
        if (r.alt_bpp != 16) std::memcpy(d.colours, kept, sizeof kept);
        f.alt_bitmap = make_dib(d, f.alt_pixels);
        if (!f.alt_bitmap) return false;
    }
    return f.main_bitmap && f.sixteen_bitmap;
}

} // namespace

FrameStore::~FrameStore() {
    if (main_bitmap) DeleteObject(main_bitmap);
    if (alt_bitmap) DeleteObject(alt_bitmap);
    if (sixteen_bitmap) DeleteObject(sixteen_bitmap);
}

// Bytes of one frame in the device's layout: width x height x d / 8 with 2 bits counted as 4;
// the alternate screen's frame fits too.
size_t frame_bytes(const ConnectionRecord& r) {
    const size_t main = size_t(r.width) * r.height * shown_depth(r.bpp) / 8;
    const size_t alt = size_t(r.alt_width) * r.alt_height * shown_depth(r.alt_bpp) / 8;
    return std::max(main, alt);
}

bool create_frame_bitmaps(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return false;
    const ConnectionRecord& r = p.slots.record(slot);
    SessionState& win = p.sessions[slot];
    auto store = std::make_unique<FrameStore>();
    {
        std::lock_guard<std::mutex> hold(p.bitmap_lock);
        if (!create_bitmaps(*store, r, win.palette.data())) return false;
    }
    const size_t f = frame_bytes(r);
    store->reference.assign(f, 0);
    store->scratch.assign(f, 0);
    store->alt_reference.assign(f, 0);
    store->receive.assign(2 * f + 20, 0);
    std::unique_ptr<FrameStore> old;
    {
        std::lock_guard<std::mutex> hold(win.paint_lock);
        old = std::move(win.frames);
        win.frames = std::move(store);
    }
    return true; // the old bitmaps go here, after the new ones are in place
}

void free_frame_bitmaps(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return;
    SessionState& win = p.sessions[slot];
    std::unique_ptr<FrameStore> old;
    std::lock_guard<std::mutex> hold(win.paint_lock);
    old = std::move(win.frames);
}

} // namespace orv::session
