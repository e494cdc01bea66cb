// The console's device session against a device in memory: the greeting's outcomes (a silent
// device is held by another viewer, a refused password, an answer that is not a device's) and a
// real frame turned into the screen's RGBA.
#include "web/device_session.h"

#include "link/capabilities.h"
#include "link/commands.h"
#include "link/packet.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::web {
namespace {

// Answers from a queue of bytes, whatever was asked; silence once the queue is empty. The
// session owns its stream, so what the stream saw is kept in the fixture.
class QueuedDevice final : public client::ByteStream {
  public:
    QueuedDevice(std::vector<uint8_t>& replies, std::vector<uint8_t>& sent,
                 std::vector<int>& timeouts)
        : replies_(replies), sent_(sent), timeouts_(timeouts) {}
    client::Io write(const uint8_t* d, size_t n) override {
        sent_.insert(sent_.end(), d, d + n);
        return client::Io::ok;
    }
    client::Io read(uint8_t* d, size_t n, int timeout_ms) override {
        timeouts_.push_back(timeout_ms);
        if (replies_.size() - pos_ < n) return client::Io::timeout;
        std::memcpy(d, replies_.data() + pos_, n);
        pos_ += n;
        return client::Io::ok;
    }
    void drain() override {} // a scripted device has sent nothing ahead of its answers
    bool serial() const override { return false; }

  private:
    std::vector<uint8_t>& replies_;
    std::vector<uint8_t>& sent_;
    std::vector<int>& timeouts_;
    size_t pos_ = 0;
};

struct Device {
    std::vector<uint8_t> replies, sent;
    std::vector<int> timeouts; // of every read, in order
    void packet(uint8_t code) {
        const auto p = link::command_packet(code);
        replies.insert(replies.end(), p.begin(), p.end());
    }
    void word(uint32_t v) {
        uint8_t b[4];
        link::put_u32(b, v);
        replies.insert(replies.end(), b, b + 4);
    }
    void info(bool password, uint32_t w = 8, uint32_t h = 4, uint32_t bpp = 16,
              uint32_t orientation = 0) {
        link::DeviceInfoBlock i;
        i.bpp = bpp;
        i.orientation = orientation;
        i.width = w;
        i.height = h;
        i.name = "Panel";
        i.password_required = password;
        std::vector<uint8_t> b(link::kDeviceInfoBlockSize);
        ASSERT_EQ(link::encode(i, b), b.size());
        replies.insert(replies.end(), b.begin(), b.end());
    }
    DeviceSession session() {
        return DeviceSession(std::make_unique<QueuedDevice>(replies, sent, timeouts));
    }
    bool sent_code(uint8_t code) const {
        for (size_t i = 0; i + 4 <= sent.size(); i += 1)
            if (link::packet_code(&sent[i]) == code) return true;
        return false;
    }
};

TEST(DeviceSessionGreeting, OutcomesOfTheDevicesAnswers) {
    {
        Device d; // took the connection and says nothing: another viewer holds it
        EXPECT_EQ(d.session().greet(""), Greeting::no_answer);
        // ... which shows soon: HELLO waits less than the link's other replies.
        ASSERT_FALSE(d.timeouts.empty());
        EXPECT_LE(d.timeouts.front(), 3000);
    }
    {
        Device d;
        d.replies = {0x12, 0x34, 0x56, 0x78}; // not a device server: the link is given up
        DeviceSession s = d.session();
        EXPECT_EQ(s.greet(""), Greeting::lost);
        EXPECT_NE(s.reason().find("HELLO"), std::string::npos);
    }
    {
        Device d; // a depth the console cannot show
        d.packet(link::kAck);
        link::DeviceInfoBlock i;
        i.bpp = 24;
        i.width = i.height = 8;
        std::vector<uint8_t> b(link::kDeviceInfoBlockSize);
        link::encode(i, b);
        d.replies.insert(d.replies.end(), b.begin(), b.end());
        EXPECT_EQ(d.session().greet(""), Greeting::not_a_device);
    }
}

TEST(DeviceSessionGreeting, PasswordIsSentOnlyWhenAskedAndARefusalIsReported) {
    Device asked;
    asked.packet(link::kAck);
    asked.info(true);
    asked.word(link::kStatusNak);
    EXPECT_EQ(asked.session().greet("pin-1234"), Greeting::password_refused);
    const std::string sent(asked.sent.begin(), asked.sent.end());
    EXPECT_NE(sent.find("pin-1234"), std::string::npos);

    Device none_kept; // nothing to send: refused without a LOGIN
    none_kept.packet(link::kAck);
    none_kept.info(true);
    EXPECT_EQ(none_kept.session().greet(""), Greeting::password_refused);
    EXPECT_FALSE(none_kept.sent_code(link::kLogin));

    Device open_device; // asks for nothing: the password is never sent
    open_device.packet(link::kAck);
    open_device.info(false);
    open_device.packet(link::kAck); // the capability question: the catalogue only
    open_device.packet(link::kAck); // RESYNC
    EXPECT_EQ(open_device.session().greet("pin-1234"), Greeting::ok);
    const std::string sent2(open_device.sent.begin(), open_device.sent.end());
    EXPECT_EQ(sent2.find("pin-1234"), std::string::npos);
}

TEST(DeviceSessionGreeting, TileFramesAreChosenWhereTheDeviceOffersThem) {
    for (const bool offered : {false, true}) {
        Device d;
        d.packet(link::kAck);
        d.info(false);
        link::LinkCapabilities caps{link::kCapabilityVersion,
                                    offered ? link::kCapTileFrames : link::kCapNewFolderPath};
        std::vector<uint8_t> record(link::kCapabilityHeadSize + link::kCapabilityBodySize);
        ASSERT_EQ(link::encode(caps, record), record.size());
        d.replies.insert(d.replies.end(), record.begin(), record.end());
        d.packet(link::kAck);                  // the PING after the question
        if (offered) d.word(link::kStatusAck); // FRAMECODING taken
        d.packet(link::kAck);                  // RESYNC
        DeviceSession s = d.session();
        ASSERT_EQ(s.greet(""), Greeting::ok) << s.reason();
        EXPECT_EQ(s.tile_frames(), offered);
        EXPECT_EQ(d.sent_code(link::kFrameCoding), offered);
    }
}

TEST(DeviceSessionFrames, AFrameBecomesTheScreensRgba) {
    const unsigned w = 8, h = 4;
    Device d;
    d.packet(link::kAck);
    d.info(false, w, h);
    d.packet(link::kAck);
    d.packet(link::kAck);
    // The device's picture: pure red at (2, 1), white at (5, 3), black elsewhere.
    std::vector<uint8_t> current(w * h * 2, 0), history(w * h * 2, 0);
    link::put_u16(&current[(1 * w + 2) * 2], 0xF800);
    link::put_u16(&current[(3 * w + 5) * 2], 0xFFFF);
    std::vector<uint8_t> frame(link::frame_buffer_size(w, h));
    link::FrameEncoder enc;
    const auto r = enc.encode(link::FrameKind::rgb16, link::FrameRegion{2, 1, 5, 3},
                              {current.data(), w * 2, w, h}, {history.data(), w * 2, w, h},
                              frame.data(), frame.size());
    ASSERT_EQ(r.status, link::FrameStatus::ok);
    d.replies.insert(d.replies.end(), frame.begin(), frame.begin() + ptrdiff_t(r.frame_length));

    DeviceSession s = d.session();
    ASSERT_EQ(s.greet(""), Greeting::ok);
    std::vector<uint8_t> rgba(w * h * 4, 0);
    const auto rect = s.next_frame(rgba);
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (Rect{2, 1, 4, 3}));
    auto px = [&](unsigned x, unsigned y) {
        const uint8_t* p = &rgba[(y * w + x) * 4];
        return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(px(2, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(px(5, 3), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(px(3, 2), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(px(0, 0), (std::vector<uint8_t>{0, 0, 0, 0})); // outside the rectangle: untouched

    EXPECT_FALSE(s.next_frame(rgba)); // the device fell silent: the link is lost
    EXPECT_TRUE(s.lost());
}

TEST(DeviceSessionFrames, ATurnedFourBitFrameBufferIsShownUpright) {
    // A screen of 8 x 16 whose frame buffer is turned by 90 degrees: frames come as 8 rows of 16
    // pixels, and frame (row r, pixel p) is shown at (r, 15 - p).
    const unsigned w = 8, h = 16;
    Device d;
    d.packet(link::kAck);
    d.info(false, w, h, 4, 90);
    d.word(0); // GETPALETTE: no palette, so indices show as grey levels
    d.packet(link::kAck);
    d.packet(link::kAck);
    std::vector<uint8_t> current(h / 2 * w, 0), history(current.size(), 0);
    current[2 * (h / 2) + 1] = 0x0F; // frame row 2, pixel 3: white
    std::vector<uint8_t> frame(link::frame_buffer_size(h, w));
    link::FrameEncoder enc;
    const auto r = enc.encode(link::FrameKind::index4, link::FrameRegion{0, 2, 7, 2},
                              {current.data(), h / 2, h, w}, {history.data(), h / 2, h, w},
                              frame.data(), frame.size());
    ASSERT_EQ(r.status, link::FrameStatus::ok);
    d.replies.insert(d.replies.end(), frame.begin(), frame.begin() + ptrdiff_t(r.frame_length));

    DeviceSession s = d.session();
    ASSERT_EQ(s.greet(""), Greeting::ok);
    std::vector<uint8_t> rgba(w * h * 4, 0);
    const auto rect = s.next_frame(rgba);
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (Rect{2, 8, 1, 8})); // frame pixels 0..7 of row 2
    EXPECT_EQ(rgba[(12 * w + 2) * 4], 255);
    EXPECT_EQ(rgba[(2 * w + 3) * 4], 0);
}

} // namespace
} // namespace orv::web
