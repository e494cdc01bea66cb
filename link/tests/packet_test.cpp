// Both packet readers over an in-memory stream: what each returns and exactly what it consumes.
#include "link/packet.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::link {
namespace {

TEST(CommandPacket, Layout) {
    EXPECT_EQ(command_packet(0x52), (std::array<uint8_t, 4>{0x52, 0xFF, 0x52, 0x11}));
    uint8_t b[4];
    put_command_packet(b, 0x61);
    EXPECT_EQ(packet_code(b), 0x61);
}

struct ReaderCase {
    const char* what;
    std::vector<uint8_t> bytes;
    SourceKind kind;
    uint8_t code;
    size_t consumed;
    size_t purges;
};

void PrintTo(const ReaderCase& c, std::ostream* os) {
    *os << c.what;
}

class DevicePacketReader : public testing::TestWithParam<ReaderCase> {};

TEST_P(DevicePacketReader, ReturnsAndConsumes) {
    const ReaderCase& c = GetParam();
    std::vector<uint8_t> stream = c.bytes;
    stream.insert(stream.end(), {0xA0, 0xA1, 0xA2}); // bytes that must stay unread
    MemoryByteSource src(stream, c.kind);
    EXPECT_EQ(read_device_packet(src), c.code);
    EXPECT_EQ(src.consumed(), c.purges ? stream.size() : c.consumed);
    EXPECT_EQ(src.purges(), c.purges);
}

using K = SourceKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, DevicePacketReader,
    testing::Values(
        ReaderCase{"valid", {0x50, 0xFF, 0x50, 0x11}, K::socket, 0x50, 4, 0},
        ReaderCase{"valid on COM", {0x7D, 0xFF, 0x7D, 0x11}, K::com_port, 0x7D, 4, 0},
        ReaderCase{"codes differ, socket", {0x50, 0xFF, 0x51, 0x11}, K::socket, 0, 4, 0},
        ReaderCase{"no framing byte, socket", {0x12, 0x34, 0x56, 0x78}, K::socket, 0, 4, 0},
        ReaderCase{"no framing byte, COM", {0x12, 0x34, 0x56, 0x78}, K::com_port, 0, 4, 0},
        ReaderCase{"no framing byte, USB", {0x12, 0x34, 0x56, 0x78}, K::usb_port, 0, 4, 0},
        ReaderCase{"shifted, USB", {0x11, 0x50, 0xFF, 0x50}, K::usb_port, 0, 5, 0},
        ReaderCase{"shifted, COM purges", {0x11, 0x50, 0xFF, 0x50}, K::com_port, 0, 0, 1},
        ReaderCase{"shifted, socket", {0x11, 0x50, 0xFF, 0x50}, K::socket, 0, 4, 0},
        ReaderCase{"code 0 is no packet", {0x00, 0xFF, 0x00, 0x11}, K::usb_port, 0, 5, 0}),
    [](const testing::TestParamInfo<ReaderCase>& param_info) {
        std::string s = param_info.param.what;
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST(DevicePacketReaderShort, FewerThanFourBytesGiveZero) {
    for (size_t n = 0; n < 4; ++n) {
        const uint8_t b[] = {0x50, 0xFF, 0x50, 0x11};
        MemoryByteSource src({b, n}, SourceKind::com_port);
        EXPECT_EQ(read_device_packet(src), 0);
        EXPECT_EQ(src.purges(), 0u);
    }
}

TEST(ReplyPacketReader, Cases) {
    const ReaderCase cases[] = {
        {"valid", {0x61, 0xFF, 0x61, 0x11}, K::socket, 0x61, 4, 0},
        {"late first byte", {0x11, 0x61, 0xFF, 0x61, 0x11}, K::socket, 0x61, 5, 0},
        {"no framing byte", {0x00, 0x12, 0x34, 0x56}, K::socket, 0, 4, 0},
        {"framing byte drops one more", {0x61, 0xFF, 0x62, 0x11}, K::socket, 0, 5, 0},
        {"same on a port: never purges", {0x61, 0xFF, 0x62, 0x11}, K::com_port, 0, 5, 0},
        {"short", {0x61, 0xFF, 0x61}, K::socket, 0, 3, 0},
    };
    for (const ReaderCase& c : cases) {
        std::vector<uint8_t> stream = c.bytes;
        if (stream.size() >= kPacketSize) stream.insert(stream.end(), {0xA0, 0xA1});
        MemoryByteSource src(stream, c.kind);
        EXPECT_EQ(read_reply_packet(src), c.code) << c.what;
        EXPECT_EQ(src.consumed(), c.consumed) << c.what;
        EXPECT_EQ(src.purges(), 0u) << c.what;
    }
}

TEST(ReplyPacketReader, ResynchronisesOnAStreamOffByOne) {
    // An ACK whose first byte was lost behind the previous packet, then two whole ACKs.
    const uint8_t stream[] = {0x11, 0x61, 0xFF, 0x61, 0x11, 0x61, 0xFF, 0x61, 0x11};
    MemoryByteSource src(stream, SourceKind::socket);
    EXPECT_EQ(read_reply_packet(src), 0x61);
    EXPECT_EQ(read_reply_packet(src), 0x61);
    EXPECT_EQ(src.consumed(), sizeof stream);
}

} // namespace
} // namespace orv::link
