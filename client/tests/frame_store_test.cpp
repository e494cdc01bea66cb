// The frame store against a device whose frames are made here: damaged frames are asked for again
// after RESYNC until one decodes, and a picture is never handed out unless a frame decoded.
#include "client/frame_store.h"

#include "client/tests/queued_stream.h"
#include "link/commands.h"
#include "link/packet.h"

#include <gtest/gtest.h>

#include <functional>

namespace orv::client {
namespace {

using namespace link;

constexpr unsigned kW = 16, kH = 4;

// Answers HELLO, GETDEVINFO, RESYNC and GETFRAME as a 16-bit device of kW x kH would; the n-th
// frame request (from 0) is answered by frame(n). Silence once nothing is queued.
class FrameDevice final : public testing::QueuedStream {
  public:
    std::function<std::vector<uint8_t>(int)> frame;
    int frames_asked = 0, resyncs = 0;

    Io write(const uint8_t* d, size_t n) override {
        if (n != kPacketSize) return Io::ok;
        const std::vector<uint8_t> p(d, d + n);
        auto is = [&](uint8_t code) {
            const auto c = command_packet(code);
            return std::equal(c.begin(), c.end(), p.begin());
        };
        if (is(kHello) || is(kResync)) {
            resyncs += is(kResync);
            packet(kAck);
        } else if (is(kGetDevInfo)) {
            info(16, kW, kH);
        } else if (is(kGetFrame)) {
            bytes(frame(frames_asked++));
        }
        return Io::ok;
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

Shot take(const std::function<std::vector<uint8_t>(int)>& frames, int timeout_ms = 300) {
    FrameDevice link;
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

} // namespace
} // namespace orv::client
