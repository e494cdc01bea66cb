// Frame reception end to end against the fake device's real frames: every depth and kind, turned
// frame buffers, 16-colour mode, the alternate screen and damaged frames. The bitmap the device
// window would paint must equal the device's picture pixel for pixel.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "client/turned_frames.h"
#include "link/capabilities.h"
#include "link/crc32.h"
#include "link/tests/literal_lzw.h"
#include "viewer/session/tests/session_fixture_win.h"

using namespace orv::session;
using namespace orv::session::test;
using orv::client::dib_row_bytes;
using orv::link::FrameKind;

namespace {

struct StreamCase {
    const char* name;
    uint32_t bpp, width, height, rotation; // the screen as the device reports it
    bool sixteen, flip;
    FrameKind kind;
    uint8_t request;
};

// Pixel value of frame-buffer pixel (column c, row r) at animation step `step`, within `bits`.
uint32_t pattern(int c, int r, int step, int bits) {
    const uint32_t v = uint32_t(c * 7 + r * 13 + step * 29 + ((c / 8 + r / 5 + step) % 3) * 101);
    return bits == 16 ? (v * 2654435761u) >> 16 : v & ((1u << bits) - 1);
}

void put_pixel(std::vector<uint8_t>& p, size_t pitch, int bits, int c, int r, uint32_t v) {
    uint8_t* row = p.data() + size_t(r) * pitch;
    if (bits == 16) {
        row[2 * c] = uint8_t(v), row[2 * c + 1] = uint8_t(v >> 8);
    } else if (bits == 8) {
        row[c] = uint8_t(v);
    } else {
        const int per = 8 / bits, shift = 8 - bits * (c % per + 1);
        row[c / per] = uint8_t((row[c / per] & ~(((1 << bits) - 1) << shift)) | (v << shift));
    }
}

uint32_t get_pixel(const uint8_t* bits_base, size_t stride, int bits, int x, int y) {
    const uint8_t* row = bits_base + size_t(y) * stride;
    if (bits == 16) return uint32_t(row[2 * x] | row[2 * x + 1] << 8);
    if (bits == 8) return row[x];
    return (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
}

// The frame buffer's own geometry: turned buffers have `width` rows of `height` pixels.
bool turned(const StreamCase& c) {
    return (c.bpp == 2 || c.bpp == 4) && !c.flip && (c.rotation == 90 || c.rotation == 270);
}

FakeScreen screen_at(const StreamCase& c, int step) {
    FakeScreen s;
    s.kind = c.kind;
    s.width = c.flip ? 80 : turned(c) ? c.height : c.width;
    s.height = c.flip ? 48 : turned(c) ? c.width : c.height;
    const int bits = int(orv::link::frame_bits_per_pixel(c.kind));
    const size_t pitch = orv::link::frame_row_bytes(c.kind, s.width);
    s.pixels.assign(pitch * s.height, 0);
    for (unsigned r = 0; r < s.height; ++r)
        for (unsigned col = 0; col < s.width; ++col)
            put_pixel(s.pixels, pitch, bits, int(col), int(r),
                      pattern(int(col), int(r), step, bits));
    return s;
}

// Whether the slot's bitmap shows step `step` exactly.
bool bitmap_shows(SessionState& win, const StreamCase& c, int step, std::string* why) {
    std::lock_guard<std::mutex> painting(win.paint_lock);
    if (!win.frames) return false;
    const FrameBitmaps& f = *win.frames;
    const int fbits = int(orv::link::frame_bits_per_pixel(c.kind));
    const int shown = fbits >= 8 ? fbits : 4;
    const int w = c.flip ? 80 : int(c.width), h = c.flip ? 48 : int(c.height);
    const uint8_t* bits = c.flip ? f.alt_pixels : fbits >= 8 ? f.main_pixels : f.sixteen_pixels;
    const size_t stride = dib_row_bytes(w, shown);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int col = x, row = y;
            if (turned(c)) {
                // 2-bit buffers at 270 lie like 4-bit ones at 90.
                const bool upward = c.rotation == 90 || c.bpp == 2;
                row = upward ? x : w - 1 - x;
                col = upward ? h - 1 - y : y;
            }
            const uint32_t want = pattern(col, row, step, fbits),
                           got = get_pixel(bits, stride, shown, x, y);
            if (want != got) {
                if (why)
                    *why = "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " +
                           std::to_string(got) + " not " + std::to_string(want);
                return false;
            }
        }
    return true;
}

} // namespace

class Streaming : public SessionTest, public ::testing::WithParamInterface<StreamCase> {
  protected:
    // Four steps of the case's screen, one of them damaged; `tiles`: a device of ours that
    // offers tile frames, otherwise one that knows only the catalogue.
    void follow(const StreamCase& c, bool tiles) {
        FakeConfig cfg;
        cfg.bpp = c.bpp, cfg.width = c.width, cfg.height = c.height, cfg.rotation = c.rotation;
        cfg.tile_frames = tiles;
        for (int i = 0; i < 1024; ++i)
            cfg.palette[i] = uint8_t(i * 5);
        FakeDevice device(cfg);
        const uint32_t slot = connect_slot(device);
        SessionState& win = program->sessions[slot];
        win.sixteen_colour = c.sixteen;
        ASSERT_TRUE(handshake(*program, slot, nullptr));
        win.flip = c.flip;
        win.refresh = 18;
        ASSERT_TRUE(start_session(*program, slot));
        for (int step = 0; step < 4; ++step) {
            if (step == 2) device.damage_next_frames(1);
            device.set_screen(c.request, screen_at(c, step));
            std::string why;
            EXPECT_TRUE(wait_for([&] { return bitmap_shows(win, c, step, &why); }))
                << c.name << " step " << step << ": " << why;
        }
        const auto seen = device.seen();
        const auto& codes = seen.codes;
        EXPECT_GE(std::count(codes.begin(), codes.end(), 'Q'), 1)
            << "the damaged frame was resynchronised";
        EXPECT_GE(std::count(codes.begin(), codes.end(), c.request), 4);
        // The viewer chooses tile frames only where the device offered them.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), orv::link::kFrameCoding), tiles ? 1 : 0);
        if (tiles)
            EXPECT_GE(seen.tile_frames, 4u);
        else
            EXPECT_EQ(seen.tile_frames, 0u);
        EXPECT_FALSE(took_close());
    }
};

TEST_P(Streaming, BitmapFollowsTheDeviceScreen) {
    follow(GetParam(), false);
}

TEST_P(Streaming, BitmapFollowsTheDeviceScreenInTileFrames) {
    follow(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Streaming,
    ::testing::Values(
        StreamCase{"rgb16", 16, 64, 48, 0, false, false, FrameKind::rgb16, 'R'},
        StreamCase{"index8", 8, 60, 36, 0, false, false, FrameKind::index8, 'R'},
        StreamCase{"index4", 4, 64, 48, 0, false, false, FrameKind::index4, 'S'},
        StreamCase{"index4 turned 90", 4, 48, 64, 90, false, false, FrameKind::index4, 'S'},
        StreamCase{"index4 turned 270", 4, 48, 64, 270, false, false, FrameKind::index4, 'S'},
        StreamCase{"index2", 2, 64, 48, 0, false, false, FrameKind::index2, 'R'},
        StreamCase{"index2 turned 270", 2, 48, 64, 270, false, false, FrameKind::index2, 'R'},
        StreamCase{"sixteen colours", 16, 64, 48, 0, true, false, FrameKind::irgb4, 'S'},
        StreamCase{"alternate", 16, 64, 48, 0, false, true, FrameKind::alternate, 'b'}),
    [](const auto& param_info) {
        std::string n = param_info.param.name;
        for (char& ch : n)
            if (!isalnum(uint8_t(ch))) ch = '_';
        return n;
    });

// An 8-bit device whose palette changes: new bitmaps carrying the new colours replace the old
// ones, the window is asked for a whole frame, and streaming goes on into the new bitmaps.
TEST_F(SessionTest, PaletteChangeReplacesTheBitmaps) {
    FakeConfig cfg;
    cfg.bpp = 8, cfg.width = 32, cfg.height = 16;
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    SessionState& win = program->sessions[slot];
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    HBITMAP first = win.frames->main_bitmap.get();
    for (int i = 0; i < 1024; ++i)
        device.config().palette[i] = uint8_t(255 - i % 256);
    device.config().palette_armed = true; // the next GETPALETTE answers with the new palette
    ASSERT_TRUE(start_session(*program, slot));
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> painting(win.paint_lock);
        return win.frames && win.frames->main_bitmap.get() != first;
    }));
    MSG m;
    EXPECT_TRUE(wait_message(window, orv::app::kMsgPaletteChanged, m));
    EXPECT_EQ(win.palette[0], 255);
    std::lock_guard<std::mutex> painting(win.paint_lock);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, win.frames->main_bitmap.get());
    RGBQUAD colours[2] = {};
    EXPECT_EQ(GetDIBColorTable(dc, 0, 2, colours), 2u);
    EXPECT_EQ(colours[0].rgbRed, 255);
    EXPECT_EQ(colours[0].rgbGreen, 254);
    EXPECT_EQ(colours[0].rgbBlue, 253);
    SelectObject(dc, old);
    DeleteDC(dc);
}

// A minimized window talks to the device on every 2 x refresh-th pass only.
TEST_F(SessionTest, MinimizedWindowFetchesRarely) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = connect_slot(device);
    SessionState& win = program->sessions[slot];
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    ShowWindow(window, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(IsIconic(window));
    for (uint32_t i = 0; i < 72; ++i)
        frame_pass(*program, slot); // refresh 18: passes 36 and 72
    const auto codes = device.seen().codes;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 'R'), 2);
    EXPECT_EQ(win.frame_counter.load(), 72u);
    ShowWindow(window, SW_HIDE);
}

// A frame larger than any the device produces (its payload above 2WH) but within the receive
// buffer (two frames' worth) is a valid frame: shown, not resynchronised.
TEST_F(SessionTest, PayloadAboveTheDevicesBoundIsShown) {
    FakeConfig cfg;
    cfg.width = 16, cfg.height = 8;
    std::vector<uint8_t> noise(size_t(cfg.width) * cfg.height * 2);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 151 + 7);
    const std::vector<uint8_t> stream = orv::link::test::literal_t_stream(noise);
    ASSERT_GT(stream.size(), noise.size());
    orv::link::FrameHeader h;
    h.flags = 1; // no steps: the symbols are the picture
    h.data_length = uint32_t(stream.size());
    h.crc = orv::link::crc32(stream.data(), stream.size());
    h.right = uint16_t(cfg.width - 1), h.bottom = uint16_t(cfg.height - 1);
    std::vector<uint8_t> frame(20);
    orv::link::encode_frame_header(h, frame.data());
    frame.insert(frame.end(), stream.begin(), stream.end());
    std::atomic<int> served{0};
    cfg.frame_reply = [&](uint8_t, FakeDevice&) { return served++ == 0 ? frame : empty_frame(); };
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    SessionState& win = program->sessions[slot];
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    win.refresh = 18;
    ASSERT_TRUE(start_session(*program, slot));
    const size_t row = size_t(cfg.width) * 2, stride = dib_row_bytes(int(cfg.width), 16);
    auto shown = [&] {
        std::lock_guard<std::mutex> painting(win.paint_lock);
        for (uint32_t y = 0; y < cfg.height; ++y)
            if (std::memcmp(win.frames->main_pixels + y * stride, noise.data() + y * row, row) != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(wait_for([&] { return served >= 3 && shown(); }));
    const auto codes = device.seen().codes;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 'Q'), 0);
}
