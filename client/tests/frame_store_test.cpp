// The frame store against a device whose frames are made here: damaged frames are asked for again
// after RESYNC until one decodes, and a picture is never handed out unless a frame decoded.
#include "client/frame_store.h"

#include "client/tests/queued_stream.h"
#include "link/capabilities.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/tile_frames.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace orv::client {
namespace {

using namespace link;

constexpr unsigned kW = 16, kH = 4;

// Answers HELLO, GETDEVINFO, PING, RESYNC and GETFRAME as a 16-bit device of kW x kH would; the
// n-th frame request (from 0) is answered by frame(n). With offers_tiles it also answers
// CAPABILITIES with tile frames and takes FRAMECODING. Silence once nothing is queued.
class FrameDevice final : public testing::QueuedStream {
  public:
    std::function<std::vector<uint8_t>(int)> frame;
    int frames_asked = 0, resyncs = 0;
    bool offers_tiles = false;
    std::optional<uint32_t> coding; // what FRAMECODING chose

    Io write(const uint8_t* d, size_t n) override {
        written.insert(written.end(), d, d + n);
        if (n == kPacketSize + 4 && packet_code(d) == kFrameCoding) {
            coding = get_u32(d + kPacketSize);
            u32(offers_tiles ? kStatusAck : kStatusNak);
            return Io::ok;
        }
        for (size_t i = 0; i + kPacketSize <= n; i += kPacketSize)
            answer(d + i);
        return Io::ok;
    }

  private:
    void answer(const uint8_t* d) {
        const std::vector<uint8_t> p(d, d + kPacketSize);
        auto is = [&](uint8_t code) {
            const auto c = command_packet(code);
            return std::equal(c.begin(), c.end(), p.begin());
        };
        if (is(kHello) || is(kResync) || is(kPing)) {
            resyncs += is(kResync);
            packet(kAck);
        } else if (is(kGetDevInfo)) {
            info(16, kW, kH);
        } else if (is(kGetFrame)) {
            bytes(frame(frames_asked++));
        } else if (is(kCapabilities) && offers_tiles) {
            uint8_t record[kCapabilityHeadSize + kCapabilityBodySize];
            encode(LinkCapabilities{kCapabilityVersion, kCapTileFrames}, record);
            bytes(record);
        }
    }
};

// The device's side: the screen filled with `value`, sent against a zero history (the first
// frame after RESYNC) or against `previous`.
std::vector<uint8_t> full_frame(uint16_t value, uint16_t previous = 0) {
    const size_t pitch = frame_row_bytes(FrameKind::rgb16, kW);
    std::vector<uint8_t> cur(pitch * kH), hist(pitch * kH);
    for (size_t i = 0; i < cur.size(); i += 2) {
        put_u16(cur.data() + i, value);
        put_u16(hist.data() + i, previous);
    }
    std::vector<uint8_t> out(frame_buffer_size(kW, kH));
    FrameEncoder enc;
    const auto r = enc.encode(FrameKind::rgb16, FrameRegion{0, 0, kW - 1, kH - 1},
                              ConstPictureView{cur.data(), pitch, kW, kH},
                              PictureView{hist.data(), pitch, kW, kH}, out.data(), out.size());
    out.resize(r.frame_length);
    return out;
}
std::vector<uint8_t> damaged(std::vector<uint8_t> f) {
    f.back() ^= 0x55; // the payload no longer matches its CRC
    return f;
}
std::vector<uint8_t> empty_frame() {
    std::vector<uint8_t> out(kFrameHeaderSize);
    write_empty_frame(out.data(), kW, kH);
    return out;
}

struct Shot {
    Failure failure;
    RgbPicture picture;
    int frames_asked = 0, resyncs = 0;
};

Shot take(const std::function<std::vector<uint8_t>(int)>& frames, int timeout_ms = 300,
          FrameDevice* seen = nullptr) {
    FrameDevice own;
    FrameDevice& link = seen ? *seen : own;
    link.frame = frames;
    DeviceSession device(link, timeout_ms);
    Shot s;
    EXPECT_FALSE(device.handshake(std::nullopt));
    FrameStore screen(device);
    EXPECT_FALSE(screen.start());
    s.failure = screen.grab();
    if (!s.failure) s.picture = screen.rgb();
    s.frames_asked = link.frames_asked;
    s.resyncs = link.resyncs;
    return s;
}

bool all_white(const RgbPicture& p) {
    return !p.rgb.empty() &&
           std::all_of(p.rgb.begin(), p.rgb.end(), [](uint8_t v) { return v == 255; });
}

TEST(Screenshot, DamagedFramesAreAskedForAgainUntilOneDecodes) {
    // Two damaged frames, then the whole screen, then no change.
    const Shot s = take([](int n) {
        if (n < 2) return damaged(full_frame(0xFFFF));
        return n == 2 ? full_frame(0xFFFF) : empty_frame();
    });
    ASSERT_FALSE(s.failure) << s.failure.message;
    EXPECT_TRUE(all_white(s.picture));
    EXPECT_EQ(s.resyncs, 3); // the grab's own and one per damaged frame
}

TEST(Screenshot, AnimationWhoseLastAllowedFrameIsDamagedIsNotAnsweredWithBlack) {
    // Every frame changes the screen; the 16th (the last the grab would take) is damaged: the
    // picture then holds nothing received, so the grab asks again and answers with the next.
    const Shot s = take([](int n) {
        if (n == 15) return damaged(full_frame(0xFFFF, 0x0000));
        if (n == 16) return full_frame(0xFFFF);
        return full_frame(n % 2 ? 0x0000 : 0xFFFF, n % 2 ? 0xFFFF : 0x0000);
    });
    ASSERT_FALSE(s.failure) << s.failure.message;
    EXPECT_TRUE(all_white(s.picture));
    EXPECT_EQ(s.frames_asked, 17);
}

TEST(Screenshot, FramesThatNeverDecodeFailWithADeviceErrorWithinTheTimeout) {
    const auto start = std::chrono::steady_clock::now();
    const Shot s = take([](int) { return damaged(full_frame(0xFFFF)); }, 300);
    EXPECT_EQ(s.failure.code, kDeviceFailure) << s.failure.message;
    EXPECT_GT(s.frames_asked, 16);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The whole screen of `value` as a device that chose tile frames sends it right after RESYNC.
std::vector<uint8_t> fresh_tile_frame(uint16_t value) {
    const size_t pitch = frame_row_bytes(FrameKind::rgb16, kW);
    std::vector<uint8_t> cur(pitch * kH), hist(pitch * kH), out(frame_buffer_size(kW, kH));
    for (size_t i = 0; i < cur.size(); i += 2)
        put_u16(cur.data() + i, value);
    TileEncoder enc;
    const auto r = enc.encode(FrameKind::rgb16, FrameRegion{0, 0, kW - 1, kH - 1},
                              ConstPictureView{cur.data(), pitch, kW, kH},
                              PictureView{hist.data(), pitch, kW, kH}, out.data(), out.size());
    out.resize(r.frame_length);
    return out;
}

TEST(Screenshot, ChoosesTileFramesOnlyWhereTheDeviceOffersThem) {
    {
        // A device of the catalogue alone: after the capability question nothing new is sent,
        // and its LZW frames make the picture.
        FrameDevice old;
        const Shot s =
            take([](int n) { return n == 0 ? full_frame(0xFFFF) : empty_frame(); }, 300, &old);
        ASSERT_FALSE(s.failure) << s.failure.message;
        EXPECT_TRUE(all_white(s.picture));
        EXPECT_FALSE(old.coding);
        EXPECT_EQ(std::count(old.written.begin(), old.written.end(), kFrameCoding), 0);
    }
    {
        FrameDevice ours;
        ours.offers_tiles = true;
        const Shot s = take(
            [](int n) {
                if (n == 0) return damaged(fresh_tile_frame(0xFFFF));
                return n == 1 ? fresh_tile_frame(0xFFFF) : empty_frame();
            },
            300, &ours);
        ASSERT_FALSE(s.failure) << s.failure.message;
        EXPECT_EQ(ours.coding, kCodingTiles);
        EXPECT_TRUE(all_white(s.picture));
        EXPECT_EQ(s.resyncs, 2); // the grab's own and the damaged frame's
    }
}

// One frame of `kind` that brings the frame picture `cur` (fw x fh, against zeros) for `region`.
std::vector<uint8_t> frame_of(FrameKind kind, const std::vector<uint8_t>& cur,
                              std::vector<uint8_t>& hist, unsigned fw, unsigned fh,
                              FrameRegion region) {
    const size_t pitch = frame_row_bytes(kind, fw);
    std::vector<uint8_t> out(frame_buffer_size(fw, fh));
    FrameEncoder enc;
    const auto r = enc.encode(kind, align_frame_region(kind, region, fw, fh),
                              ConstPictureView{cur.data(), pitch, fw, fh},
                              PictureView{hist.data(), pitch, fw, fh}, out.data(), out.size());
    EXPECT_EQ(r.status, FrameStatus::ok);
    out.resize(r.frame_length);
    return out;
}

uint8_t packed_at(const uint8_t* row, unsigned x, unsigned bits) {
    if (bits == 4) return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    return (row[x / 4] >> (6 - 2 * (x % 4))) & 3;
}
void put_packed(uint8_t* row, unsigned x, unsigned bits, uint8_t v) {
    const unsigned per = 8 / bits, shift = 8 - bits * (x % per + 1);
    row[x / per] = uint8_t((row[x / per] & ~(((1u << bits) - 1) << shift)) | (v << shift));
}

TEST(FrameStoreTurned, TwoAndFourBitFrameBuffersAreShownUpright) {
    // The screen as the user sees it is 6 x 16; a turned frame buffer sends 6 rows of 16 pixels.
    // Shown (x, y) takes frame (row x, pixel h-1-y), or (row w-1-x, pixel y) for 4 bits at 270.
    struct Case {
        FrameKind kind;
        uint32_t rotation;
        bool far_row; // (row w-1-x, pixel y)
    };
    const Case cases[] = {{FrameKind::index4, 90, false},
                          {FrameKind::index4, 270, true},
                          {FrameKind::index2, 90, false},
                          {FrameKind::index2, 270, false}};
    const unsigned w = 6, h = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "bits " << frame_bits_per_pixel(c.kind) << " at " << c.rotation);
        const unsigned bits = frame_bits_per_pixel(c.kind), fw = h, fh = w;
        const size_t pitch = frame_row_bytes(c.kind, fw);
        std::vector<uint8_t> cur(pitch * fh), hist(cur.size());
        for (unsigned r = 0; r < fh; ++r)
            for (unsigned p = 0; p < fw; ++p)
                put_packed(&cur[r * pitch], p, bits, uint8_t((r * fw + p * 3 + 1) % (1u << bits)));
        FrameStore store;
        ASSERT_TRUE(store.size_for({c.kind, w, h, c.rotation}));
        EXPECT_EQ(store.frame_width(), fw);
        const auto whole =
            frame_of(c.kind, cur, hist, fw, fh, {0, 0, uint16_t(fw - 1), uint16_t(fh - 1)});
        ASSERT_EQ(store.apply(whole.data(), whole.size()), FrameStatus::ok);
        EXPECT_EQ(store.last_region(), (FrameRegion{0, 0, w - 1, h - 1}));
        const ConstPictureView shown = store.shown();
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const unsigned row = c.far_row ? w - 1 - x : x, p = c.far_row ? y : h - 1 - y;
                ASSERT_EQ(packed_at(shown.data + y * shown.pitch, x, 4),
                          packed_at(&cur[row * pitch], p, bits))
                    << "at " << x << "," << y;
            }
        // A change of frame rows 1..2, pixels 0..1 (aligned by the encoder) is told turned.
        for (unsigned r = 1; r <= 2; ++r)
            for (unsigned p = 0; p <= 1; ++p)
                put_packed(&cur[r * pitch], p, bits,
                           uint8_t(packed_at(&cur[r * pitch], p, bits) ^ 1));
        const auto part = frame_of(c.kind, cur, hist, fw, fh, {0, 1, 1, 2});
        ASSERT_EQ(store.apply(part.data(), part.size()), FrameStatus::ok);
        ASSERT_TRUE(store.last_region());
        const FrameRegion r = *store.last_region();
        // Every shown pixel of the change lies inside the rectangle told.
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const unsigned row = c.far_row ? w - 1 - x : x, p = c.far_row ? y : h - 1 - y;
                ASSERT_EQ(packed_at(shown.data + y * shown.pitch, x, 4),
                          packed_at(&cur[row * pitch], p, bits));
                if (row >= 1 && row <= 2 && p <= 1) {
                    EXPECT_TRUE(x >= r.left && x <= r.right && y >= r.top && y <= r.bottom)
                        << x << "," << y;
                }
            }
        EXPECT_LE(r.right - r.left, 1); // two frame rows become two shown columns
    }
}

TEST(FrameStoreMemory, DecodesIntoTheCallersRowsAndLeavesTheirPaddingAlone) {
    // A 16-bit screen of 4 x 2 in rows of 12 bytes, padding 0xEE.
    const unsigned w = 4, h = 2;
    const size_t pitch = 12;
    std::vector<uint8_t> bits(pitch * h, 0xEE);
    FrameStore store;
    ASSERT_TRUE(store.size_for({FrameKind::rgb16, w, h, 0}, bits, pitch));
    EXPECT_FALSE(store.size_for({FrameKind::rgb16, w, h, 0}, std::span(bits).first(19), pitch));
    ASSERT_TRUE(store.size_for({FrameKind::rgb16, w, h, 0}, bits, pitch));
    std::vector<uint8_t> cur(w * 2 * h), hist(cur.size());
    std::fill(cur.begin(), cur.end(), uint8_t(0xAB));
    cur[5] = 0x12; // one pixel apart, so every row is not alike
    const auto f = frame_of(FrameKind::rgb16, cur, hist, w, h, {0, 0, w - 1, h - 1});
    ASSERT_EQ(store.apply(f.data(), f.size()), FrameStatus::ok);
    for (unsigned y = 0; y < h; ++y) {
        EXPECT_TRUE(std::equal(cur.begin() + y * w * 2, cur.begin() + (y + 1) * w * 2,
                               bits.begin() + y * pitch));
        EXPECT_TRUE(std::all_of(bits.begin() + y * pitch + w * 2, bits.begin() + (y + 1) * pitch,
                                [](uint8_t b) { return b == 0xEE; }));
    }
}

TEST(FrameStoreRgba, WidensEachDepthAsTheDeviceShowsIt) {
    // Pixels are written into the shown picture directly; region_rgba reads them back.
    auto rgba_of = [](FrameShape s, std::vector<uint8_t> shown, std::span<const PaletteEntry> pal,
                      FrameRegion r, uint8_t fill) {
        std::vector<uint8_t> memory(shown.size());
        FrameStore store;
        EXPECT_TRUE(store.size_for(s, memory, shown.size() / s.height));
        std::copy(shown.begin(), shown.end(), memory.begin());
        std::vector<uint8_t> rgba(size_t(s.width) * s.height * 4, fill);
        store.region_rgba(pal, r, rgba.data());
        return rgba;
    };
    // 16 bits: 5-6-5 low byte first; white, pure red, a mid green.
    EXPECT_EQ(rgba_of({FrameKind::rgb16, 3, 1}, {0xFF, 0xFF, 0x00, 0xF8, 0x00, 0x04}, {},
                      {0, 0, 2, 0}, 0),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 0, 0, 255, 0, 130, 0, 255}));
    // 2 bits, shown as 4-bit values: palette for index 1 and 0, the 2-bit grey levels beyond.
    const PaletteEntry pal[] = {{1, 2, 3, 0}, {10, 20, 30, 0}};
    EXPECT_EQ(rgba_of({FrameKind::index2, 4, 1}, {0x01, 0x23}, pal, {0, 0, 3, 0}, 0),
              (std::vector<uint8_t>{1, 2, 3, 255, 10, 20, 30, 255, 170, 170, 170, 255, 255, 255,
                                    255, 255}));
    // 4 bits: the left pixel in the high nibble; only the rectangle is written.
    EXPECT_EQ(
        rgba_of({FrameKind::index4, 4, 1}, {0x0F, 0xF0}, {}, {1, 0, 2, 0}, 7),
        (std::vector<uint8_t>{7, 7, 7, 7, 255, 255, 255, 255, 255, 255, 255, 255, 7, 7, 7, 7}));
    // The 4-bit pictures of a 16-bit screen take the fixed colours, whatever the palette.
    EXPECT_EQ(rgba_of({FrameKind::irgb4, 2, 1}, {0x1C}, pal, {0, 0, 1, 0}, 0),
              (std::vector<uint8_t>{0, 0, 128, 255, 255, 0, 0, 255}));
}

} // namespace
} // namespace orv::client
