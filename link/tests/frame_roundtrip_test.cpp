// Frame codec round trip against a plain model: random and structured pictures of every kind,
// random aligned regions (single rows, edge columns, widths off any vector size), output
// capacities that force partial frames, histories zeroed as after RESYNC, streams cut short
// under a right CRC between good frames, and runs of
// consecutive frames. One encoder and one decoder serve all cases, as on a device and a viewer
// whose screens and kinds change. After every frame the reference equals the history byte for
// byte, the sent region shows the current picture, and nothing outside it moved.
#include "link/crc32.h"
#include "link/frame_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

namespace orv::link {
namespace {

using Bytes = std::vector<uint8_t>;

struct Picture {
    unsigned w = 0, h = 0;
    size_t row_bytes = 0, pitch = 0;
    Bytes px;
    Picture(FrameKind kind, unsigned width, unsigned height, size_t extra, uint8_t fill)
        : w(width), h(height), row_bytes(frame_row_bytes(kind, width)), pitch(row_bytes + extra),
          px(pitch * height, fill) {}
    uint8_t* row(unsigned y) { return px.data() + y * pitch; }
    const uint8_t* row(unsigned y) const { return px.data() + y * pitch; }
    PictureView view() { return {px.data(), pitch, w, h}; }
    ConstPictureView cview() const { return {px.data(), pitch, w, h}; }
};

// Changes bytes of the picture's rows: noise over all, a few rectangles, or a few lone bytes.
void change(Picture& p, std::mt19937& rng) {
    auto byte = [&] { return uint8_t(rng()); };
    switch (rng() % 4) {
    case 0:
        for (unsigned y = 0; y < p.h; ++y)
            std::generate_n(p.row(y), p.row_bytes, byte);
        break;
    case 1:
    case 2:
        for (unsigned k = 1 + rng() % 4; k-- > 0;) {
            const unsigned x0 = rng() % p.row_bytes, y0 = rng() % p.h;
            const unsigned x1 = std::min<unsigned>(p.row_bytes, x0 + 1 + rng() % 40);
            const unsigned y1 = std::min<unsigned>(p.h, y0 + 1 + rng() % 12);
            const uint8_t v = byte();
            for (unsigned y = y0; y < y1; ++y)
                std::fill(p.row(y) + x0, p.row(y) + x1, v);
        }
        break;
    default:
        for (unsigned k = 1 + rng() % 6; k-- > 0;)
            p.row(rng() % p.h)[rng() % p.row_bytes] = byte();
    }
}

FrameRegion random_region(FrameKind kind, unsigned w, unsigned h, std::mt19937& rng) {
    FrameRegion r;
    switch (rng() % 4) {
    case 0: // the whole screen
        r = {0, 0, uint16_t(w - 1), uint16_t(h - 1)};
        break;
    case 1: // one row
        r.top = r.bottom = uint16_t(rng() % h);
        r.left = uint16_t(rng() % w);
        r.right = uint16_t(r.left + rng() % (w - r.left));
        break;
    case 2: // up to the right edge
        r = {uint16_t(rng() % w), uint16_t(rng() % h), uint16_t(w - 1), uint16_t(h - 1)};
        break;
    default:
        r.left = uint16_t(rng() % w);
        r.right = uint16_t(r.left + rng() % (w - r.left));
        r.top = uint16_t(rng() % h);
        r.bottom = uint16_t(r.top + rng() % (h - r.top));
    }
    return align_frame_region(kind, r, w, h);
}

struct KindRange {
    FrameKind kind;
    unsigned min_w;
};

TEST(FrameRoundTrip, ReferenceFollowsTheHistoryForRandomFrames) {
    const KindRange kinds[] = {{FrameKind::rgb16, 2},  {FrameKind::index8, 4},
                               {FrameKind::index4, 8}, {FrameKind::index2, 16},
                               {FrameKind::irgb4, 2},  {FrameKind::alternate, 0}};
    FrameEncoder enc;
    // One decoder for every kind and size, so its buffers are reused; the payload bound has its
    // own tests, here every frame the encoder writes must decode.
    FrameDecoder dec(std::numeric_limits<size_t>::max());
    for (uint32_t seed = 1; seed <= 600; ++seed) {
        std::mt19937 rng(seed);
        const KindRange kr = kinds[rng() % 6];
        const FrameKind kind = kr.kind;
        const bool alt = kind == FrameKind::alternate;
        const unsigned w = alt ? kAlternateWidth : kr.min_w + rng() % 300;
        const unsigned h = alt ? kAlternateHeight : 1 + rng() % 40;
        const bool resynced = rng() % 3 == 0; // both sides start from zeros
        Picture hist(kind, w, h, rng() % 5, 0), cur(kind, w, h, rng() % 5, 0);
        if (!resynced) change(hist, rng);
        Picture ref(kind, w, h, rng() % 5, 0x00);
        for (unsigned y = 0; y < h; ++y) {
            std::copy_n(hist.row(y), hist.row_bytes, ref.row(y));
            std::copy_n(hist.row(y), hist.row_bytes, cur.row(y));
        }
        const size_t full = frame_buffer_size(w, h);
        for (int frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " frame " << frame);
            change(cur, rng);
            const FrameRegion region = random_region(kind, w, h, rng);
            const size_t caps[] = {full, 20 + 16 + rng() % 64, 20 + rng() % (full / 4 + 1)};
            const size_t capacity = std::max<size_t>(20, caps[rng() % 3]);
            Bytes out(capacity + 16, 0xA5);
            const Picture hist0 = hist;
            const auto r = enc.encode(kind, region, cur.cview(), hist.view(), out.data(), capacity);
            ASSERT_NE(r.status, FrameStatus::bad_args);
            ASSERT_LE(r.frame_length, capacity);
            ASSERT_TRUE(std::all_of(out.begin() + capacity, out.end(),
                                    [](uint8_t b) { return b == 0xA5; }));
            if (r.frame_length > 24 && rng() % 6 == 0) {
                // The stream cut short under a right CRC (only a faulty device sends one): the
                // frame is refused, and what the decoder half-decoded must not leak into the next.
                Bytes cut(out.begin(), out.begin() + long(r.frame_length) - 3);
                FrameHeader ch = decode_frame_header(cut.data());
                ch.data_length -= 3;
                ch.crc = crc32(cut.data() + 20, ch.data_length);
                encode_frame_header(ch, cut.data());
                const Bytes before = ref.px;
                ASSERT_EQ(dec.decode(kind, cut.data(), cut.size(), ref.view()),
                          FrameStatus::bad_payload);
                ASSERT_EQ(ref.px, before);
            }
            std::optional<FrameRegion> changed;
            ASSERT_EQ(dec.decode(kind, out.data(), r.frame_length, ref.view(), &changed),
                      FrameStatus::ok);
            ASSERT_EQ(changed, r.sent);
            const FrameRegion s = r.sent.value_or(FrameRegion{1, 1, 0, 0});
            const unsigned bpp = frame_bits_per_pixel(kind);
            const size_t b0 = size_t(s.left) * bpp / 8, b1 = (size_t(s.right) + 1) * bpp / 8;
            for (unsigned y = 0; y < h; ++y) {
                const bool in_rows = r.sent && y >= s.top && y <= s.bottom;
                for (size_t x = 0; x < hist.row_bytes; ++x) {
                    const bool inside = in_rows && x >= b0 && x < b1;
                    const uint8_t want = inside ? cur.row(y)[x] : hist0.row(y)[x];
                    ASSERT_EQ(hist.row(y)[x], want) << "history at byte " << x << " row " << y;
                    ASSERT_EQ(ref.row(y)[x], want) << "reference at byte " << x << " row " << y;
                }
            }
            if (rng() % 4 == 0) { // RESYNC between frames
                std::fill(hist.px.begin(), hist.px.end(), 0);
                std::fill(ref.px.begin(), ref.px.end(), 0);
            }
        }
    }
}

} // namespace
} // namespace orv::link
