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

} // namespace
} // namespace orv::client
