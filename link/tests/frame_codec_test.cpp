// Frame codec: header layout, geometry rules, the IRGB reduction, the payload against a plain
// reading of the transform pipeline, long frame sequences where history and reference stay in
// step, the output bound, and damaged frames that must leave the reference alone.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/tests/literal_lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orv::link {
namespace {

using Bytes = std::vector<uint8_t>;

// A picture in a kind's layout with pixel access.
struct Pic {
    unsigned w, h, bpp;
    size_t pitch;
    Bytes px;
    Pic(FrameKind kind, unsigned width, unsigned height, size_t extra_pitch = 0)
        : w(width), h(height), bpp(frame_bits_per_pixel(kind)),
          pitch(frame_row_bytes(kind, width) + extra_pitch), px(pitch * height, 0) {}
    unsigned get(unsigned x, unsigned y) const {
        const uint8_t* row = px.data() + y * pitch;
        if (bpp == 16) return row[2 * x] | row[2 * x + 1] << 8;
        if (bpp == 8) return row[x];
        const unsigned per = 8 / bpp, shift = (per - 1 - x % per) * bpp;
        return (row[x / per] >> shift) & ((1u << bpp) - 1);
    }
    void set(unsigned x, unsigned y, unsigned v) {
        uint8_t* row = px.data() + y * pitch;
        if (bpp == 16) {
            row[2 * x] = uint8_t(v);
            row[2 * x + 1] = uint8_t(v >> 8);
        } else if (bpp == 8) {
            row[x] = uint8_t(v);
        } else {
            const unsigned per = 8 / bpp, shift = (per - 1 - x % per) * bpp;
            const unsigned mask = ((1u << bpp) - 1) << shift;
            row[x / per] = uint8_t((row[x / per] & ~mask) | ((v << shift) & mask));
        }
    }
    void fill(unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned v) {
        for (unsigned y = y0; y <= y1 && y < h; ++y)
            for (unsigned x = x0; x <= x1 && x < w; ++x)
                set(x, y, v);
    }
    PictureView view() { return {px.data(), pitch, w, h}; }
    ConstPictureView cview() const { return {px.data(), pitch, w, h}; }
    bool same_pixels(const Pic& o) const {
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (get(x, y) != o.get(x, y)) return false;
        return true;
    }
};

// Changes a screen like a user interface would: a few filled rectangles and a line of "text".
void ui_change(Pic& p, std::mt19937& rng) {
    const unsigned vmask = p.bpp == 16 ? 0xFFFF : (1u << p.bpp) - 1;
    for (int k = 0; k < 3; ++k) {
        const unsigned x0 = rng() % p.w, y0 = rng() % p.h;
        p.fill(x0, y0, x0 + rng() % (p.w / 4 + 1), y0 + rng() % (p.h / 4 + 1), rng() & vmask);
    }
    const unsigned y = rng() % p.h, x0 = rng() % p.w;
    for (unsigned x = x0; x < std::min(p.w, x0 + 40); ++x)
        if (rng() % 3 == 0) p.set(x, y, rng() & vmask);
}

void noise(Pic& p, std::mt19937& rng) {
    for (auto& b : p.px)
        b = uint8_t(rng());
}

// The aligned bounding box of all pixels where a and b differ.
std::optional<FrameRegion> changed_region(FrameKind kind, const Pic& a, const Pic& b) {
    unsigned l = a.w, t = a.h, r = 0, bo = 0;
    bool any = false;
    for (unsigned y = 0; y < a.h; ++y)
        for (unsigned x = 0; x < a.w; ++x)
            if (a.get(x, y) != b.get(x, y)) {
                any = true;
                l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bo = std::max(bo, y);
            }
    if (!any) return std::nullopt;
    return align_frame_region(kind, {uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(bo)}, a.w,
                              a.h);
}

struct KindCase {
    FrameKind kind;
    const char* name;
    unsigned w, h;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

const KindCase kKinds[] = {
    {FrameKind::rgb16, "rgb16", 240, 320},  {FrameKind::index8, "index8", 200, 120},
    {FrameKind::index4, "index4", 240, 96}, {FrameKind::index2, "index2", 320, 64},
    {FrameKind::irgb4, "irgb4", 162, 50},   {FrameKind::alternate, "alternate", 80, 48},
};

TEST(FrameHeader, LayoutIsLittleEndianAtFixedOffsets) {
    FrameHeader h;
    h.flags = 7;
    h.data_length = 0x01020304;
    h.crc = 0xA1B2C3D4;
    h.left = 6, h.top = 7, h.right = 0x0113, h.bottom = 0x0D;
    uint8_t b[20];
    encode_frame_header(h, b);
    const Bytes want = {20,   0,    7, 0, 4, 3, 2,    1, 0xD4, 0xC3,
                        0xB2, 0xA1, 6, 0, 7, 0, 0x13, 1, 0x0D, 0};
    EXPECT_EQ(Bytes(b, b + 20), want);
    const FrameHeader back = decode_frame_header(b);
    EXPECT_EQ(back.header_size, 20);
    EXPECT_EQ(back.flags, 7);
    EXPECT_EQ(back.data_length, 0x01020304u);
    EXPECT_EQ(back.crc, 0xA1B2C3D4u);
    EXPECT_EQ(back.right, 0x0113);
    EXPECT_EQ(back.bottom, 0x0D);
}

TEST(FrameGeometry, AlignmentSizesAndBounds) {
    // A 16-bit change around (10, 10) widened by 3: left 6, right 13.
    EXPECT_EQ(align_frame_region(FrameKind::rgb16, {7, 7, 13, 13}, 240, 320),
              (FrameRegion{6, 7, 13, 13}));
    // A 2-bit change in the word of pixels 32..47.
    EXPECT_EQ(align_frame_region(FrameKind::index2, {32, 3, 47, 7}, 320, 240),
              (FrameRegion{32, 3, 47, 7}));
    EXPECT_EQ(align_frame_region(FrameKind::index4, {9, 0, 9, 0}, 240, 320),
              (FrameRegion{8, 0, 15, 0}));
    EXPECT_EQ(align_frame_region(FrameKind::index8, {5, 0, 6, 0}, 240, 320),
              (FrameRegion{4, 0, 7, 0}));
    // Clipped at the right edge and bottom.
    EXPECT_EQ(align_frame_region(FrameKind::rgb16, {236, 318, 242, 322}, 240, 320),
              (FrameRegion{236, 318, 239, 319}));
    EXPECT_EQ(align_frame_region(FrameKind::alternate, {5, 5, 6, 6}, 240, 320),
              (FrameRegion{0, 0, 79, 47}));
    EXPECT_TRUE(frame_region_aligned(FrameKind::index2, {16, 0, 31, 0}, 320, 240));
    EXPECT_FALSE(frame_region_aligned(FrameKind::index2, {8, 0, 31, 0}, 320, 240));
    EXPECT_FALSE(frame_region_aligned(FrameKind::rgb16, {0, 0, 240, 0}, 240, 320));

    EXPECT_EQ(frame_payload_bound(FrameKind::rgb16, 240, 320), 153600u);
    EXPECT_EQ(frame_payload_bound(FrameKind::index8, 240, 320), 76800u);
    EXPECT_EQ(frame_payload_bound(FrameKind::index2, 240, 320), 38400u);
    EXPECT_EQ(frame_payload_bound(FrameKind::irgb4, 240, 320), 38400u);
    EXPECT_EQ(frame_buffer_size(240, 320), 153632u);
    EXPECT_EQ(frame_row_bytes(FrameKind::index2, 80), 20u);
}

TEST(FrameGeometry, IrgbReduction) {
    const std::pair<uint16_t, uint8_t> cases[] = {{0x0000, 0}, {0x7FFF, 15}, {0x0010, 1},
                                                  {0x0200, 2}, {0x4000, 4},  {0x7FFE, 7}};
    std::vector<uint8_t> table(65536);
    fill_irgb_table(table.data());
    for (const auto& [v, want] : cases) {
        EXPECT_EQ(irgb_index(v), want) << v;
        EXPECT_EQ(table[v], want) << v;
    }
}

TEST(FrameCodec, OnePixelSixteenBitFrame) {
    Pic cur(FrameKind::rgb16, 240, 320), hist(FrameKind::rgb16, 240, 320);
    cur.set(11, 20, 0x1234);
    FrameEncoder enc;
    Bytes out(frame_buffer_size(240, 320));
    // The smallest 16-bit region is two pixels wide; its payload codes 4 bytes.
    const auto r = enc.encode(FrameKind::rgb16, FrameRegion{10, 20, 11, 20}, cur.cview(),
                              hist.view(), out.data(), out.size());
    ASSERT_EQ(r.status, FrameStatus::ok);
    const FrameHeader h = decode_frame_header(out.data());
    EXPECT_EQ(h.flags, 7);
    EXPECT_EQ(h.left, 10);
    EXPECT_EQ(h.right, 11);
    EXPECT_EQ(h.top, 20);
    EXPECT_EQ(h.bottom, 20);
    // Horizontal step: pixel 10 becomes 0 ^ 0x1234; symbols 34 12 34 12.
    LzwEncoder lzw;
    Bytes want(64);
    const uint8_t sym[] = {0x34, 0x12, 0x34, 0x12};
    want.resize(lzw_encode(lzw, kLzwFrameT, sym, 4, want.data(), want.size()).length);
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 20 + h.data_length), want);
    EXPECT_EQ(h.crc, crc32(want.data(), want.size()));
    EXPECT_TRUE(hist.same_pixels(cur));
}

TEST(FrameCodec, UnchangedScreenGivesTwentyByteEmptyFrame) {
    Pic cur(FrameKind::rgb16, 64, 32), hist(FrameKind::rgb16, 64, 32),
        ref(FrameKind::rgb16, 64, 32);
    FrameEncoder enc;
    FrameDecoder dec(frame_payload_bound(FrameKind::rgb16, 64, 32));
    Bytes out(frame_buffer_size(64, 32));
    const auto r = enc.encode(FrameKind::rgb16, std::nullopt, cur.cview(), hist.view(), out.data(),
                              out.size());
    EXPECT_EQ(r.frame_length, 20u);
    const FrameHeader h = decode_frame_header(out.data());
    EXPECT_EQ(h.data_length, 0u);
    EXPECT_EQ(h.crc, 0u);
    EXPECT_EQ(h.right, 0xFFFF); // an empty rectangle, recognised by the length alone
    std::optional<FrameRegion> changed{FrameRegion{}};
    EXPECT_EQ(dec.decode(FrameKind::rgb16, out.data(), 20, ref.view(), &changed), FrameStatus::ok);
    EXPECT_FALSE(changed.has_value());
}

class FrameKinds : public ::testing::TestWithParam<KindCase> {};

// The payload equals a plain reading of the pipeline: delta over the region, vertical step,
// horizontal step where the kind has it, symbols row by row, one LZW stream.
TEST_P(FrameKinds, PayloadFollowsThePipeline) {
    const auto& c = GetParam();
    std::mt19937 rng(42);
    Pic cur(c.kind, c.w, c.h), hist(c.kind, c.w, c.h);
    noise(cur, rng);
    noise(hist, rng);
    const Pic hist0 = hist;
    const FrameRegion region =
        align_frame_region(c.kind, {17, 3, uint16_t(c.w / 2 + 5), 29}, c.w, c.h);
    FrameEncoder enc;
    Bytes out(frame_buffer_size(c.w, c.h));
    const auto res = enc.encode(c.kind, region, cur.cview(), hist.view(), out.data(), out.size());
    ASSERT_EQ(res.status, FrameStatus::ok);

    const unsigned bpp = cur.bpp, unit = bpp == 16 ? 16 : bpp == 8 ? 8 : bpp == 4 ? 4 : 4;
    const bool hstep = c.kind == FrameKind::rgb16 || c.kind == FrameKind::index8;
    // D as units of `unit` bits (pixels for 8/16, nibbles for 4 and 2 bits).
    const unsigned units = (region.right - region.left + 1) * bpp / unit;
    const unsigned first = region.left * bpp / unit;
    auto unit_at = [&](const Pic& p, unsigned u, unsigned y) {
        const uint8_t* row = p.px.data() + y * p.pitch;
        if (unit == 16) return unsigned(row[2 * u] | row[2 * u + 1] << 8);
        if (unit == 8) return unsigned(row[u]);
        return unsigned((row[u / 2] >> ((u & 1) ? 0 : 4)) & 15);
    };
    const unsigned rows = region.bottom - region.top + 1;
    std::vector<std::vector<unsigned>> D(rows, std::vector<unsigned>(units));
    for (unsigned y = 0; y < rows; ++y)
        for (unsigned u = 0; u < units; ++u)
            D[y][u] =
                unit_at(cur, first + u, region.top + y) ^ unit_at(hist0, first + u, region.top + y);
    for (unsigned y = 0; y + 1 < rows; ++y)
        for (unsigned u = 0; u < units; ++u)
            D[y][u] ^= D[y + 1][u];
    if (hstep)
        for (auto& row : D)
            for (unsigned u = 0; u + 1 < units; ++u)
                row[u] ^= row[u + 1];
    Bytes sym;
    for (const auto& row : D)
        for (unsigned v : row) {
            if (unit == 16) {
                sym.push_back(uint8_t(v));
                sym.push_back(uint8_t(v >> 8));
            } else {
                sym.push_back(uint8_t(v));
            }
        }
    LzwEncoder lzw;
    Bytes want(sym.size() * 2 + 64);
    const LzwParams p = unit >= 8 ? kLzwFrameT : kLzwFrameG;
    want.resize(lzw_encode(lzw, p, sym.data(), sym.size(), want.data(), want.size()).length);
    const FrameHeader h = decode_frame_header(out.data());
    EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 20 + h.data_length), want);
    EXPECT_EQ(h.flags, (c.kind == FrameKind::rgb16 || c.kind == FrameKind::index8 ||
                        c.kind == FrameKind::index4)
                           ? 7
                           : 5);
    EXPECT_EQ(res.frame_length, 20 + want.size());
}

// Many frames of a changing screen: after every frame the reference equals the history, and
// with a region covering all changes it equals the screen. A RESYNC half-way zeroes both.
TEST_P(FrameKinds, LongSequenceKeepsHistoryAndReferenceInStep) {
    const auto& c = GetParam();
    std::mt19937 rng(7);
    Pic cur(c.kind, c.w, c.h, 3), hist(c.kind, c.w, c.h), ref(c.kind, c.w, c.h, 5);
    FrameEncoder enc;
    FrameDecoder dec(frame_payload_bound(c.kind, c.w, c.h));
    Bytes out(frame_buffer_size(c.w, c.h));
    for (int n = 0; n < 40; ++n) {
        if (n == 0)
            noise(cur, rng);
        else
            ui_change(cur, rng);
        if (n == 20) { // RESYNC
            std::fill(hist.px.begin(), hist.px.end(), 0);
            std::fill(ref.px.begin(), ref.px.end(), 0);
        }
        // A noisy screen may need several frames; each must leave both pictures in step.
        int frames = 0;
        while (const auto region = changed_region(c.kind, cur, hist)) {
            ASSERT_LT(++frames, 50) << n;
            const auto r =
                enc.encode(c.kind, region, cur.cview(), hist.view(), out.data(), out.size());
            ASSERT_TRUE(r.status == FrameStatus::ok || r.status == FrameStatus::partial) << n;
            std::optional<FrameRegion> changed;
            ASSERT_EQ(dec.decode(c.kind, out.data(), r.frame_length, ref.view(), &changed),
                      FrameStatus::ok)
                << n;
            EXPECT_EQ(changed, r.sent);
            ASSERT_TRUE(ref.same_pixels(hist)) << n;
        }
        ASSERT_TRUE(ref.same_pixels(cur)) << n;
    }
}

// Regions at the alignment limits: the whole screen, the last aligned columns, the smallest
// aligned piece at the bottom right and a single row.
TEST_P(FrameKinds, RegionsAtTheAlignmentLimits) {
    const auto& c = GetParam();
    std::mt19937 rng(3);
    const unsigned W = c.w, H = c.h;
    const auto full = align_frame_region(c.kind, {0, 0, uint16_t(W - 1), uint16_t(H - 1)}, W, H);
    const auto last = align_frame_region(
        c.kind, {uint16_t(W - 1), uint16_t(H - 1), uint16_t(W - 1), uint16_t(H - 1)}, W, H);
    const auto row = align_frame_region(c.kind, {0, 5, uint16_t(W - 1), 5}, W, H);
    const auto first = align_frame_region(c.kind, {0, 0, 0, 0}, W, H);
    for (const FrameRegion region : {full, last, row, first}) {
        Pic cur(c.kind, W, H), hist(c.kind, W, H), ref(c.kind, W, H);
        noise(cur, rng);
        FrameEncoder enc;
        FrameDecoder dec(frame_payload_bound(c.kind, W, H));
        Bytes out(frame_buffer_size(W, H));
        const auto r = enc.encode(c.kind, region, cur.cview(), hist.view(), out.data(), out.size());
        ASSERT_TRUE(r.status == FrameStatus::ok || r.status == FrameStatus::partial);
        ASSERT_EQ(dec.decode(c.kind, out.data(), r.frame_length, ref.view()), FrameStatus::ok);
        EXPECT_TRUE(ref.same_pixels(hist));
        // Inside the sent region the reference shows the screen; outside it stays zero.
        const FrameRegion s = *r.sent;
        for (unsigned y = 0; y < H; ++y)
            for (unsigned x = 0; x < W; ++x) {
                const bool inside = x >= s.left && x <= s.right && y >= s.top && y <= s.bottom;
                ASSERT_EQ(ref.get(x, y), inside ? cur.get(x, y) : 0u) << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(All, FrameKinds, ::testing::ValuesIn(kKinds),
                         [](const auto& tp) { return std::string(tp.param.name); });

// A noisy 16-bit screen whose stream cannot fit: several partial frames, never a byte past the
// capacity, and in the end the reference equals the screen.
TEST(FrameCodec, OutputBoundSendsTheScreenInPieces) {
    const unsigned W = 240, H = 320;
    for (size_t capacity : {frame_buffer_size(W, H), size_t(20000), size_t(600)}) {
        std::mt19937 rng{unsigned(capacity)};
        Pic cur(FrameKind::rgb16, W, H), hist(FrameKind::rgb16, W, H), ref(FrameKind::rgb16, W, H);
        noise(cur, rng);
        FrameEncoder enc;
        FrameDecoder dec(frame_payload_bound(FrameKind::rgb16, W, H));
        Bytes out(capacity + 64, 0x5A);
        int frames = 0, partial = 0;
        while (auto region = changed_region(FrameKind::rgb16, cur, hist)) {
            ASSERT_LT(++frames, 2000) << capacity;
            const auto r = enc.encode(FrameKind::rgb16, region, cur.cview(), hist.view(),
                                      out.data(), capacity);
            for (size_t i = capacity; i < out.size(); ++i)
                ASSERT_EQ(out[i], 0x5A);
            ASSERT_LE(r.frame_length, capacity);
            ASSERT_LE(r.frame_length - 20, frame_payload_bound(FrameKind::rgb16, W, H));
            ASSERT_TRUE(r.status == FrameStatus::ok || r.status == FrameStatus::partial);
            partial += r.status == FrameStatus::partial;
            ASSERT_EQ(dec.decode(FrameKind::rgb16, out.data(), r.frame_length, ref.view()),
                      FrameStatus::ok);
            ASSERT_TRUE(ref.same_pixels(hist));
        }
        EXPECT_GT(partial, 0) << capacity;
        EXPECT_TRUE(ref.same_pixels(cur)) << capacity;
    }
}

TEST(FrameCodec, NothingFitsLeavesTheHistoryAlone) {
    Pic cur(FrameKind::rgb16, 64, 8), hist(FrameKind::rgb16, 64, 8);
    std::mt19937 rng(1);
    noise(cur, rng);
    const Pic hist0 = hist;
    FrameEncoder enc;
    Bytes out(24);
    const auto r = enc.encode(FrameKind::rgb16, FrameRegion{0, 0, 63, 7}, cur.cview(), hist.view(),
                              out.data(), out.size());
    EXPECT_EQ(r.status, FrameStatus::nothing_fits);
    EXPECT_EQ(r.frame_length, 20u);
    EXPECT_EQ(decode_frame_header(out.data()).data_length, 0u);
    EXPECT_EQ(hist.px, hist0.px);
}

// Damaged frames are rejected and leave the reference as it was.
TEST(FrameCodec, DamagedFramesLeaveTheReferenceUnchanged) {
    const unsigned W = 120, H = 80;
    std::mt19937 rng(5);
    Pic cur(FrameKind::rgb16, W, H), hist(FrameKind::rgb16, W, H), ref(FrameKind::rgb16, W, H);
    noise(ref, rng);
    hist = ref;
    cur = ref;
    cur.fill(10, 10, 60, 40, 0xBEEF);
    FrameEncoder enc;
    Bytes good(frame_buffer_size(W, H));
    const auto r = enc.encode(FrameKind::rgb16, FrameRegion{10, 10, 61, 40}, cur.cview(),
                              hist.view(), good.data(), good.size());
    ASSERT_EQ(r.status, FrameStatus::ok);
    good.resize(r.frame_length);
    const FrameHeader gh = decode_frame_header(good.data());

    auto with_header = [&](auto change) {
        Bytes f = good;
        FrameHeader h = gh;
        change(h, f);
        encode_frame_header(h, f.data());
        return f;
    };
    auto recrc = [](FrameHeader& h, Bytes& f) { h.crc = crc32(f.data() + 20, f.size() - 20); };
    struct Case {
        const char* name;
        Bytes frame;
        FrameStatus want;
    };
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 19), FrameStatus::bad_header},
        {"header size 22", with_header([](FrameHeader& h, Bytes&) { h.header_size = 22; }),
         FrameStatus::bad_header},
        {"bad crc", with_header([](FrameHeader& h, Bytes&) { h.crc ^= 1; }), FrameStatus::bad_crc},
        {"truncated payload", Bytes(good.begin(), good.end() - 1), FrameStatus::truncated},
        {"length beyond bound",
         with_header([&](FrameHeader& h, Bytes&) { h.data_length = 2 * W * H + 1; }),
         FrameStatus::too_long},
        {"region outside", with_header([&](FrameHeader& h, Bytes&) { h.right = uint16_t(W); }),
         FrameStatus::bad_region},
        {"bottom above top", with_header([](FrameHeader& h, Bytes&) { h.bottom = 9; }),
         FrameStatus::bad_region},
        {"stream for fewer rows",
         with_header([](FrameHeader& h, Bytes&) { h.bottom = uint16_t(h.bottom + 1); }),
         FrameStatus::bad_payload},
        {"code above next, right crc", with_header([&](FrameHeader& h, Bytes& f) {
             f[20] = 0xFF; // first code 511 where only 0..257 exist
             f[21] |= 0x80;
             recrc(h, f);
         }),
         FrameStatus::bad_payload},
        {"stream cut, right crc", with_header([&](FrameHeader& h, Bytes& f) {
             f.resize(20 + f.size() / 3);
             h.data_length = uint32_t(f.size() - 20);
             recrc(h, f);
         }),
         FrameStatus::bad_payload},
    };
    FrameDecoder dec(frame_payload_bound(FrameKind::rgb16, W, H));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes before = ref.px;
        EXPECT_EQ(dec.decode(FrameKind::rgb16, c.frame.data(), c.frame.size(), ref.view()), c.want);
        EXPECT_EQ(ref.px, before);
        // Header first, as a receiver reads it: the same verdict (a receiver reads the whole
        // payload the header announces, so it never sees a truncated frame).
        if (c.frame.size() < 20 || c.want == FrameStatus::truncated) continue;
        const CheckedHeader checked = dec.check_header(FrameKind::rgb16, c.frame.data(), W, H);
        const FrameStatus got = checked.status() != FrameStatus::ok
                                    ? checked.status()
                                    : dec.decode(checked, c.frame.data() + 20, ref.view());
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(ref.px, before);
    }
    // A checked header applies only to a reference of the size it was checked for.
    const CheckedHeader checked = dec.check_header(FrameKind::rgb16, good.data(), W, H);
    ASSERT_EQ(checked.status(), FrameStatus::ok);
    EXPECT_EQ(checked.header().data_length, good.size() - 20);
    Pic other(FrameKind::rgb16, W, H - 1);
    EXPECT_EQ(dec.decode(checked, good.data() + 20, other.view()), FrameStatus::bad_region);
    EXPECT_EQ(dec.decode(checked, good.data() + 20, ref.view()), FrameStatus::ok);
    EXPECT_TRUE(ref.same_pixels(cur));
}

TEST(FrameCodec, PayloadAboveTheBoundIsAcceptedUpToTheCallersLimit) {
    const unsigned W = 16, H = 6;
    std::mt19937 rng(11);
    Pic want(FrameKind::rgb16, W, H), ref(FrameKind::rgb16, W, H);
    noise(want, rng);
    // Flags 1: no steps, so the symbols are the picture itself (the reference starts at zero).
    const Bytes stream = test::literal_t_stream(want.px);
    const size_t bound = frame_payload_bound(FrameKind::rgb16, W, H);
    ASSERT_GT(stream.size(), bound);
    Bytes frame(20);
    FrameHeader h;
    h.flags = 1;
    h.data_length = uint32_t(stream.size());
    h.crc = crc32(stream.data(), stream.size());
    h.right = uint16_t(W - 1), h.bottom = uint16_t(H - 1);
    encode_frame_header(h, frame.data());
    frame.insert(frame.end(), stream.begin(), stream.end());

    std::optional<FrameRegion> changed;
    struct Case {
        size_t limit;
        FrameStatus want;
    };
    for (const Case c :
         {Case{bound, FrameStatus::too_long}, Case{stream.size() - 1, FrameStatus::too_long},
          Case{stream.size(), FrameStatus::ok}, Case{2 * bound, FrameStatus::ok}}) {
        SCOPED_TRACE(c.limit);
        FrameDecoder dec(c.limit);
        std::fill(ref.px.begin(), ref.px.end(), 0);
        ASSERT_EQ(dec.decode(FrameKind::rgb16, frame.data(), frame.size(), ref.view(), &changed),
                  c.want);
        EXPECT_EQ(ref.px == want.px, c.want == FrameStatus::ok);
    }
    EXPECT_EQ(changed, (FrameRegion{0, 0, uint16_t(W - 1), uint16_t(H - 1)}));
}

TEST(FrameCodec, DecoderRejectsRegionsNotOnWholeBytes) {
    Pic ref(FrameKind::index2, 64, 8);
    uint8_t f[24] = {};
    FrameHeader h;
    h.flags = 5;
    h.data_length = 4;
    h.left = 2, h.right = 17, h.top = 0, h.bottom = 0;
    h.crc = crc32(f + 20, 4);
    encode_frame_header(h, f);
    FrameDecoder dec(frame_payload_bound(FrameKind::index2, 64, 8));
    EXPECT_EQ(dec.decode(FrameKind::index2, f, sizeof f, ref.view()), FrameStatus::bad_region);
}

} // namespace
} // namespace orv::link
