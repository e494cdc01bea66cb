// Tile frames: round trips through one session stream on panel-like screens of every kind (a
// walking list selection, a moving box, a counter, whole-screen noise that needs several
// frames), the stream's restart rules, and a table of hostile records and payloads that must be
// refused without touching the reference.
#include "link/bytes.h"
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/frame_layout.h"
#include "link/tile_frames.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <vector>

namespace orv::link {
namespace {

using Bytes = std::vector<uint8_t>;

struct Screen {
    FrameKind kind;
    unsigned w, h;
    size_t pitch;
    Bytes px;
    Screen(FrameKind k, unsigned width, unsigned height)
        : kind(k), w(width), h(height), pitch(frame_row_bytes(k, width) + 3), px(pitch * h, 0) {}
    PictureView view() { return {px.data(), pitch, w, h}; }
    ConstPictureView cview() const { return {px.data(), pitch, w, h}; }
    size_t row_bytes() const { return frame_row_bytes(kind, w); }
    // A rectangle of one byte value in bytes [x0, x1) of rows [y0, y1).
    void fill(size_t x0, unsigned y0, size_t x1, unsigned y1, uint8_t v) {
        for (unsigned y = y0; y < std::min(y1, h); ++y)
            for (size_t x = x0; x < std::min(x1, row_bytes()); ++x)
                px[y * pitch + x] = v;
    }
    bool same_rows(const Screen& o) const {
        for (unsigned y = 0; y < h; ++y)
            if (!std::equal(px.begin() + y * pitch, px.begin() + y * pitch + row_bytes(),
                            o.px.begin() + y * pitch))
                return false;
        return true;
    }
};

// One step of a panel-like screen: background, title, a list whose selection walks, a box that
// moves, a counter of changing "digits".
void draw_step(Screen& s, unsigned step) {
    const size_t rb = s.row_bytes();
    s.fill(0, 0, rb, s.h, 0xD6);
    s.fill(0, 0, rb, 12, 0x10);
    const unsigned sel = step % 6;
    for (unsigned i = 0; i < 6; ++i)
        s.fill(2, 16 + i * 8, rb / 2, 16 + i * 8 + 7, i == sel ? 0x15 : 0xFF);
    const size_t bx = (step * 3) % (rb - 8);
    s.fill(bx, s.h - 14, bx + 8, s.h - 4, 0x4A);
    for (unsigned d = 0; d < 4; ++d)
        s.fill(rb / 2 + 4 + d * 3, 20, rb / 2 + 6 + d * 3, 20 + (step + d) % 9, uint8_t(0x31 + d));
}

struct Link {
    TileEncoder enc;
    FrameEncoder lzw;
    FrameDecoder dec{1u << 22};
    Bytes out;
    Screen history, reference;
    Link(FrameKind k, unsigned w, unsigned h)
        : out(frame_buffer_size(w, h)), history(k, w, h), reference(k, w, h) {}

    // Sends current until nothing is left (large changes take several frames); false when a
    // frame does not decode.
    bool send(const Screen& cur, size_t capacity, int* frames = nullptr, size_t* bytes = nullptr) {
        const FrameRegion all{0, 0, uint16_t(cur.w - 1), uint16_t(cur.h - 1)};
        for (int i = 0; i < 64; ++i) {
            const auto res = encode_tile_frame(enc, lzw, cur.kind, all, cur.cview(), history.view(),
                                               out.data(), std::min(capacity, out.size()));
            if (res.status == FrameStatus::bad_args) return false;
            if (!res.sent) return true;
            if (frames) ++*frames;
            if (bytes) *bytes += res.frame_length;
            std::optional<FrameRegion> changed;
            if (dec.decode(cur.kind, out.data(), res.frame_length, reference.view(), &changed) !=
                FrameStatus::ok)
                return false;
            if (changed != res.sent || !reference.same_rows(history)) return false;
        }
        return false;
    }
};

TEST(TileFrames, RoundTripsPanelScreensOfEveryKindThroughOneStream) {
    struct Case {
        FrameKind kind;
        unsigned w, h;
    };
    const Case cases[] = {{FrameKind::rgb16, 100, 70}, {FrameKind::index8, 92, 64},
                          {FrameKind::index4, 96, 60}, {FrameKind::index2, 112, 50},
                          {FrameKind::irgb4, 90, 66},  {FrameKind::alternate, 80, 48},
                          {FrameKind::rgb16, 18, 1}}; // too small for zlib: LZW frames
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        Link l(c.kind, c.w, c.h);
        Screen cur(c.kind, c.w, c.h);
        for (unsigned step = 0; step < 40; ++step) {
            draw_step(cur, step);
            ASSERT_TRUE(l.send(cur, l.out.size())) << "step " << step;
            ASSERT_TRUE(cur.same_rows(l.reference));
        }
        // Noise over the whole screen, with room for a fraction of it per frame: several frames,
        // each one whole. (An LZW frame cut short always starts at the region's left, so the
        // tiny screen would need the capture's shrinking region here.)
        if (c.h == 1) continue;
        std::mt19937 rng(7);
        for (auto& b : cur.px)
            b = uint8_t(rng());
        int frames = 0;
        ASSERT_TRUE(l.send(cur, kFrameHeaderSize + cur.row_bytes() * cur.h / 3, &frames));
        EXPECT_GT(frames, 1);
        ASSERT_TRUE(cur.same_rows(l.reference));
        // The noise inverted: every tile changed alike, one small frame of solid deltas.
        for (auto& b : cur.px)
            b = uint8_t(~b);
        const FrameRegion all{0, 0, uint16_t(c.w - 1), uint16_t(c.h - 1)};
        const auto res =
            l.enc.encode(c.kind, all, cur.cview(), l.history.view(), l.out.data(), l.out.size());
        ASSERT_EQ(res.status, FrameStatus::ok);
        EXPECT_LT(res.frame_length, cur.row_bytes() * cur.h / 8);
        ASSERT_EQ(l.dec.decode(c.kind, l.out.data(), res.frame_length, l.reference.view()),
                  FrameStatus::ok);
        ASSERT_TRUE(cur.same_rows(l.reference));
    }
}

// Text in `colours` colours (2: on two colours; 4: smoothed) over the whole screen, as glyph-like
// runs of pixels, packed as the kind lays them out.
void draw_text(Screen& s, unsigned colours, unsigned seed) {
    const unsigned bpp = detail::layout_of(s.kind).bpp;
    const unsigned top = (1u << bpp) - 1;
    const unsigned ink[4] = {top, 0, top / 3 * 2, top / 3}; // background, ink, two edge tones
    std::mt19937 rng(seed);
    std::fill(s.px.begin(), s.px.end(), 0);
    for (unsigned y = 0; y < s.h; ++y) {
        unsigned run = 0, c = 0;
        for (unsigned x = 0; x < s.w; ++x) {
            if (run == 0) {
                run = 1 + rng() % 4;
                c = y % 12 > 8 ? 0 : rng() % colours; // a gap between lines of text
            }
            --run;
            const unsigned v = ink[c];
            uint8_t* row = s.px.data() + y * s.pitch;
            if (bpp == 16) {
                row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
            } else {
                const unsigned bit = x * bpp, shift = 8 - bpp - bit % 8;
                row[bit / 8] = uint8_t((row[bit / 8] & ~(top << shift)) | v << shift);
            }
        }
    }
}

// A page change that inverts most of a screen of text (the upper three quarters): each tile is a
// palette tile of its new pixels but one solid tile as their XOR with the old ones, so the tile
// frame must cost no more than the catalogue's XOR frame of the same change, and rebuild it.
TEST(TileFrames, AnInvertedPageCostsNoMoreThanTheCatalogueFrame) {
    struct Case {
        FrameKind kind;
        unsigned w, h, colours;
    };
    const Case cases[] = {{FrameKind::rgb16, 320, 240, 2},  {FrameKind::rgb16, 320, 240, 4},
                          {FrameKind::index8, 320, 240, 2}, {FrameKind::index8, 320, 240, 4},
                          {FrameKind::index4, 320, 240, 4}, {FrameKind::index2, 320, 240, 4},
                          {FrameKind::irgb4, 320, 240, 2},  {FrameKind::alternate, 80, 48, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " in " << c.colours << " colours");
        Link l(c.kind, c.w, c.h);
        Screen cur(c.kind, c.w, c.h);
        draw_text(cur, c.colours, 11);
        ASSERT_TRUE(l.send(cur, l.out.size()));
        const size_t rb = cur.row_bytes();
        for (unsigned y = 0; y < c.h * 3 / 4; ++y)
            for (size_t x = 0; x < rb; ++x)
                cur.px[y * cur.pitch + x] = uint8_t(~cur.px[y * cur.pitch + x]);
        const FrameRegion changed{0, 0, uint16_t(c.w - 1), uint16_t(c.h * 3 / 4 - 1)};
        Screen lzw_history = l.history;
        Bytes lzw_out(l.out.size());
        const auto lzw = l.lzw.encode(c.kind, changed, cur.cview(), lzw_history.view(),
                                      lzw_out.data(), lzw_out.size());
        ASSERT_EQ(lzw.status, FrameStatus::ok);
        const auto tiles = l.enc.encode(c.kind, changed, cur.cview(), l.history.view(),
                                        l.out.data(), l.out.size());
        ASSERT_EQ(tiles.status, FrameStatus::ok);
        EXPECT_LE(tiles.frame_length, lzw.frame_length);
        ASSERT_EQ(l.dec.decode(c.kind, l.out.data(), tiles.frame_length, l.reference.view()),
                  FrameStatus::ok);
        ASSERT_TRUE(cur.same_rows(l.reference));
        // Back again on the next press, through the same stream.
        draw_text(cur, c.colours, 11);
        ASSERT_TRUE(l.send(cur, l.out.size()));
        ASSERT_TRUE(cur.same_rows(l.reference));
    }
}

// A picture that changes by steps the catalogue's frames predict (a gradient with a fine
// pattern, many colours to a tile), in the kind's units.
void draw_gradient(Screen& s) {
    const unsigned ub = detail::layout_of(s.kind).bpp == 16 ? 2 : 1;
    for (unsigned y = 0; y < s.h; ++y)
        for (size_t u = 0; u < s.row_bytes() / ub; ++u) {
            const unsigned v = unsigned(u * 31 / s.w) << 11 | (y * 63 / s.h) << 5 |
                               ((unsigned(u) / 3 ^ y / 2) & 31);
            for (unsigned b = 0; b < ub; ++b)
                s.px[y * s.pitch + u * ub + b] = uint8_t(v >> (8 * b));
        }
}

// The first whole screen costs no more than the catalogue's frames of it, whichever picture it
// shows, and the stream goes on after it.
TEST(TileFrames, AWholeScreenCostsNoMoreThanTheCatalogueFrames) {
    struct Case {
        const char* what;
        FrameKind kind;
        void (*draw)(Screen&);
    };
    const Case cases[] = {
        {"text", FrameKind::rgb16, [](Screen& s) { draw_text(s, 2, 5); }},
        {"text", FrameKind::index8, [](Screen& s) { draw_text(s, 4, 5); }},
        {"gradient", FrameKind::rgb16, draw_gradient},
        {"gradient", FrameKind::index8, draw_gradient},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << int(c.kind));
        Link l(c.kind, 320, 240);
        Screen cur(c.kind, 320, 240);
        c.draw(cur);
        size_t lzw_bytes = 0;
        Screen lzw_history(c.kind, 320, 240);
        for (int i = 0; i < 64; ++i) {
            const auto r = l.lzw.encode(c.kind, FrameRegion{0, 0, 319, 239}, cur.cview(),
                                        lzw_history.view(), l.out.data(), l.out.size());
            lzw_bytes += r.frame_length;
            if (r.status != FrameStatus::partial) break;
        }
        size_t bytes = 0;
        ASSERT_TRUE(l.send(cur, l.out.size(), nullptr, &bytes));
        EXPECT_LE(bytes, lzw_bytes);
        ASSERT_TRUE(cur.same_rows(l.reference));
        for (unsigned step = 0; step < 3; ++step) {
            cur.fill(8 + step * 20, 100, 40 + step * 20, 120, uint8_t(0x21 * step));
            ASSERT_TRUE(l.send(cur, l.out.size()));
            ASSERT_TRUE(cur.same_rows(l.reference));
        }
    }
}

TEST(TileFrames, SendsOnlyChangedTilesAndAnUnchangedScreenAsTheEmptyFrame) {
    Link l(FrameKind::rgb16, 160, 96);
    Screen cur(FrameKind::rgb16, 160, 96);
    draw_step(cur, 0);
    ASSERT_TRUE(l.send(cur, l.out.size()));
    // Two small changes far apart: two tiles, not the box around both.
    cur.fill(4, 2, 8, 4, 0x77);
    cur.fill(300, 90, 306, 94, 0x55);
    const FrameRegion all{0, 0, 159, 95};
    auto res = l.enc.encode(cur.kind, all, cur.cview(), l.history.view(), l.out.data(), 4096);
    ASSERT_TRUE(res.sent);
    EXPECT_EQ(*res.sent, (FrameRegion{2, 2, 152, 93}));
    const FrameHeader h = decode_frame_header(l.out.data());
    EXPECT_EQ(h.flags & kFrameFlagFresh, 0);
    ASSERT_EQ(l.dec.decode(cur.kind, l.out.data(), res.frame_length, l.reference.view()),
              FrameStatus::ok);
    EXPECT_TRUE(cur.same_rows(l.reference));
    // Nothing changed: exactly the catalogue's empty frame.
    res = l.enc.encode(cur.kind, all, cur.cview(), l.history.view(), l.out.data(), 4096);
    EXPECT_FALSE(res.sent);
    EXPECT_EQ(res.frame_length, kFrameHeaderSize);
    Bytes empty(kFrameHeaderSize);
    write_empty_frame(empty.data(), cur.w, cur.h);
    EXPECT_TRUE(std::equal(empty.begin(), empty.end(), l.out.begin()));
}

TEST(TileFrames, StreamRestartsTogetherAfterResync) {
    Link l(FrameKind::index8, 64, 40);
    Screen cur(FrameKind::index8, 64, 40);
    draw_step(cur, 1);
    ASSERT_TRUE(l.send(cur, l.out.size()));
    // The viewer sent RESYNC: a frame of the running stream is refused...
    l.dec.restart_tiles();
    draw_step(cur, 2);
    const FrameRegion all{0, 0, 63, 39};
    auto res = l.enc.encode(cur.kind, all, cur.cview(), l.history.view(), l.out.data(), 8192);
    ASSERT_TRUE(res.sent);
    Screen before = l.reference;
    EXPECT_EQ(l.dec.decode(cur.kind, l.out.data(), res.frame_length, l.reference.view()),
              FrameStatus::bad_payload);
    EXPECT_EQ(before.px, l.reference.px);
    // ...and the device's restart (with its histories zeroed) makes the next one fresh.
    l.enc.restart();
    std::fill(l.history.px.begin(), l.history.px.end(), 0);
    std::fill(l.reference.px.begin(), l.reference.px.end(), 0);
    res = l.enc.encode(cur.kind, all, cur.cview(), l.history.view(), l.out.data(), 8192);
    ASSERT_TRUE(res.sent);
    EXPECT_NE(decode_frame_header(l.out.data()).flags & kFrameFlagFresh, 0);
    ASSERT_EQ(l.dec.decode(cur.kind, l.out.data(), res.frame_length, l.reference.view()),
              FrameStatus::ok);
    EXPECT_TRUE(cur.same_rows(l.reference));
}

// Tile records: the count, then each tile's skip (u32), corner in its square, size - 1, mode and
// body, as the bytes given.
Bytes records(std::initializer_list<uint8_t> tiles, uint32_t count = 1) {
    Bytes b(4 + tiles.size());
    put_u32(b.data(), count);
    std::copy(tiles.begin(), tiles.end(), b.begin() + 4);
    return b;
}

TEST(TileFrames, HostileRecordsAreRefusedWithoutTouchingTheReference) {
    struct Case {
        const char* what;
        FrameKind kind;
        Bytes rec;
    };
    // A 32 x 8 screen: two grid squares side by side; the region is the whole screen. 4-bit
    // kinds need x and width on whole bytes.
    const Case cases[] = {
        {"no tiles", FrameKind::rgb16, records({}, 0)},
        {"count beyond the bytes", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 9)},
        {"short head", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 0})},
        {"square off the grid", FrameKind::rgb16, records({2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2})},
        {"skip wraps past the grid", FrameKind::rgb16,
         records({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 2})},
        {"a second tile after the last square", FrameKind::rgb16,
         records({1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, 2)},
        {"wider than its square", FrameKind::rgb16, records({0, 0, 0, 0, 15, 0, 1, 0, 0, 7, 7})},
        {"below the screen", FrameKind::rgb16, records({0, 0, 0, 0, 0, 4, 0, 4, 0, 1, 2})},
        {"past the screen's right edge", FrameKind::rgb16,
         records({1, 0, 0, 0, 14, 0, 1, 0, 0, 7, 7})},
        {"unknown mode", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2})},
        {"solid cut short", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        {"raw cut short", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 1, 0, 2, 1, 2, 3})},
        {"palette of one", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 5, 5, 0})},
        {"palette of 17", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 1, 0, 1, 17})},
        {"index above the count", FrameKind::rgb16,
         records({0, 0, 0, 0, 0, 0, 3, 0, 1, 3, 1, 0, 2, 0, 3, 0, 0xE4})},
        {"bytes left over", FrameKind::rgb16, records({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 9})},
        {"half a byte", FrameKind::index4, records({0, 0, 0, 0, 1, 0, 1, 0, 0, 5})},
        {"odd width", FrameKind::index4, records({0, 0, 0, 0, 0, 0, 0, 0, 0, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Screen ref(c.kind, c.kind == FrameKind::rgb16 ? 30 : 32, 8);
        ref.fill(0, 0, ref.row_bytes(), 8, 0x5A);
        const Bytes before = ref.px;
        EXPECT_FALSE(
            detail::apply_tile_records(c.kind, c.rec, {0, 0, uint16_t(ref.w - 1), 7}, ref.view()));
        EXPECT_EQ(ref.px, before);
    }
    // A tile outside the header's region is refused even inside the screen; the second square
    // starts at x = 16.
    Screen ref(FrameKind::rgb16, 32, 8);
    const Bytes one = records({1, 0, 0, 0, 2, 0, 0, 0, 0, 1, 2});
    EXPECT_FALSE(detail::apply_tile_records(FrameKind::rgb16, one, {0, 0, 17, 7}, ref.view()));
    EXPECT_TRUE(detail::apply_tile_records(FrameKind::rgb16, one, {18, 0, 18, 0}, ref.view()));
    EXPECT_EQ(get_u16(ref.px.data() + 36), 0x0201);
    // With the delta bit the units are XOR-ed into the picture.
    const Bytes flip = records({1, 0, 0, 0, 2, 0, 0, 0, 0x80, 0xFF, 0x00});
    EXPECT_TRUE(detail::apply_tile_records(FrameKind::rgb16, flip, {18, 0, 18, 0}, ref.view()));
    EXPECT_EQ(get_u16(ref.px.data() + 36), 0x02FE);
}

// A fresh tile frame of the given records (any bytes), compressed as a device would.
Bytes fresh_frame(const Bytes& payload_source, FrameRegion r, bool compress = true) {
    Bytes z(compressBound(uLong(payload_source.size())) + 16);
    uLongf n = uLongf(z.size());
    if (compress) {
        z_stream s{};
        deflateInit(&s, 6);
        s.next_in = const_cast<Bytef*>(payload_source.data());
        s.avail_in = uInt(payload_source.size());
        s.next_out = z.data();
        s.avail_out = uInt(z.size());
        deflate(&s, Z_SYNC_FLUSH);
        n = z.size() - s.avail_out;
        deflateEnd(&s);
    } else {
        z = payload_source;
        n = uLongf(z.size());
    }
    Bytes f(kFrameHeaderSize + n);
    FrameHeader h;
    h.flags = kFrameFlagAlways | kFrameFlagTiles | kFrameFlagFresh;
    h.data_length = uint32_t(n);
    h.crc = crc32(z.data(), n);
    h.left = r.left, h.top = r.top, h.right = r.right, h.bottom = r.bottom;
    encode_frame_header(h, f.data());
    std::copy(z.begin(), z.begin() + long(n), f.begin() + kFrameHeaderSize);
    return f;
}

TEST(TileFrames, HostilePayloadsAreRefused) {
    const FrameRegion all{0, 0, 31, 7};
    struct Case {
        const char* what;
        Bytes frame;
        FrameStatus want;
    };
    // Inflates to far more than a 32 x 8 screen can take.
    Bytes bomb = records({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2});
    bomb.resize(1 << 20, 0);
    Bytes bad_crc = fresh_frame(records({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}), all);
    bad_crc.back() ^= 1;
    const Case cases[] = {
        {"not zlib", fresh_frame({1, 2, 3, 4, 5}, all, false), FrameStatus::bad_payload},
        {"inflates past the bound", fresh_frame(bomb, all), FrameStatus::bad_payload},
        {"damaged in transit", bad_crc, FrameStatus::bad_crc},
        {"tile outside the region",
         fresh_frame(records({0, 0, 0, 0, 9, 0, 0, 0, 0, 1, 2}), {0, 0, 8, 0}),
         FrameStatus::bad_payload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameDecoder dec(1 << 16);
        Screen ref(FrameKind::rgb16, 32, 8);
        const Bytes before = ref.px;
        EXPECT_EQ(dec.decode(FrameKind::rgb16, c.frame.data(), c.frame.size(), ref.view()), c.want);
        EXPECT_EQ(ref.px, before);
    }
}

} // namespace
} // namespace orv::link
