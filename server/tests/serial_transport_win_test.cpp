// The device server's transport over serial ports: pseudo-terminal pairs that with-serial-pairs.sh
// maps to COM ports (a COM link and a USB link, each with a peer port the test drives).
#include "server/server_transport_win.h"

#include "link/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace orv::link {
namespace {

std::wstring env_name(const char* var) {
    const char* v = std::getenv(var);
    return v ? std::wstring(v, v + std::strlen(v)) : std::wstring();
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 13 + seed);
    return b;
}

// A test that owns the device end of one pair (in link_) and a handle on the peer end.
class SerialLinkTest : public testing::Test {
  protected:
    void open_pair(CommType kind, const char* device_var, const char* peer_var) {
        if (const char* why = std::getenv("ORV_SERIAL_SKIP")) GTEST_SKIP() << why;
        std::wstring device = env_name(device_var), peer = env_name(peer_var);
        if (device.empty() || peer.empty())
            GTEST_SKIP() << "no serial ports mapped: run through testing/wine/with-serial-pairs.sh";
        HANDLE h = open_server_serial_port(kind, device.c_str());
        ASSERT_NE(h, nullptr) << "cannot open the device end";
        ASSERT_TRUE(link_.serial_port.adopt(h));
        link_.comm_type = kind;
        peer_.reset(open_server_serial_port(CommType::serial, peer.c_str()));
        ASSERT_TRUE(peer_.valid()) << "cannot open the peer end";
    }
    void TearDown() override {
        link_.serial_port.close();
        peer_.reset();
    }
    void peer_write(const std::vector<uint8_t>& b) {
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(peer_.get(), b.data(), DWORD(b.size()), &done, nullptr));
        ASSERT_EQ(done, b.size());
    }
    // Reads until n bytes arrived or the port stayed silent for a few read time-outs.
    std::vector<uint8_t> peer_read(size_t n) {
        std::vector<uint8_t> b(n);
        size_t got = 0;
        for (int silent = 0; got < n && silent < 5;) {
            DWORD done = 0;
            if (!ReadFile(peer_.get(), b.data() + got, DWORD(n - got), &done, nullptr)) break;
            silent = done ? 0 : silent + 1;
            got += done;
        }
        b.resize(got);
        return b;
    }

    // Waits (generously) until the device end's receive queue holds n bytes; returns its count.
    size_t wait_for_received(size_t n) {
        COMSTAT stat{};
        for (int i = 0; i < 1000; ++i) {
            SerialPort::Use port(link_.serial_port);
            DWORD errors = 0;
            if (!port.handle() || !ClearCommError(port.handle(), &errors, &stat)) return 0;
            if (stat.cbInQue >= n) break;
            Sleep(10);
        }
        return stat.cbInQue;
    }

    ServerLinkState link_;
    win::Handle peer_;
};

class ComLink : public SerialLinkTest {
  protected:
    void SetUp() override { open_pair(CommType::serial, "ORV_SERIAL_COM", "ORV_SERIAL_COM_PEER"); }
};

class UsbLink : public SerialLinkTest {
  protected:
    void SetUp() override { open_pair(CommType::usb, "ORV_SERIAL_USB", "ORV_SERIAL_USB_PEER"); }
};

TEST_F(ComLink, ReadTimeOutReturnsTheBytesSoFarAndClosesNothing) {
    link_.connected = 1;
    peer_write(pattern(10, 1));
    std::vector<uint8_t> got(100);
    EXPECT_EQ(server_read(link_, got.data(), got.size()), 10u);
    got.resize(10);
    EXPECT_EQ(got, pattern(10, 1));
    EXPECT_EQ(server_read(link_, got.data(), 4), 0u); // silence: 0 after the time-out
    EXPECT_TRUE(link_.serial_port.open());
    EXPECT_EQ(link_.connected.load(), 1u); // serial reads never change the session
}

TEST_F(ComLink, LargeBlocksBothWays) {
    auto out = pattern(40000, 3);
    std::vector<uint8_t> received;
    std::thread peer([&] { received = peer_read(out.size()); });
    EXPECT_EQ(server_write(link_, out.data(), out.size()), out.size());
    peer.join();
    EXPECT_EQ(received, out);

    auto in = pattern(40000, 7);
    std::thread writer([&] { peer_write(in); });
    std::vector<uint8_t> got(in.size());
    EXPECT_EQ(server_read(link_, got.data(), got.size()), in.size());
    writer.join();
    EXPECT_EQ(got, in);
}

TEST_F(ComLink, DamagedPacketPurgesTheReceiveQueue) {
    ASSERT_TRUE(server_send_packet(link_, kAck));
    EXPECT_EQ(peer_read(4), (std::vector<uint8_t>{0x61, 0xFF, 0x61, 0x11}));
    peer_write({0x11, 0x50, 0xFF, 0x50, 0x11, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(wait_for_received(13), 13u);
    EXPECT_EQ(server_read_packet(link_), 0);
    uint8_t b[4];
    EXPECT_EQ(server_read(link_, b, 1), 0u); // nothing left after the purge
    peer_write({0x52, 0xFF, 0x52, 0x11});
    EXPECT_EQ(server_read_packet(link_), 0x52);
}

TEST_F(ComLink, CloseDuringAReadHappensWhenTheReadEnds) {
    size_t result = 99;
    std::thread session([&] {
        uint8_t b[100];
        result = server_read(link_, b, sizeof b);
    });
    for (int i = 0; i < 10000 && !link_.serial_port.in_use(); ++i)
        Sleep(1);
    EXPECT_TRUE(link_.serial_port.in_use()) << "the read never started";
    EXPECT_FALSE(link_.serial_port.close()); // the read owns the handle until it returns
    session.join();
    EXPECT_EQ(result, 0u);
    EXPECT_FALSE(link_.serial_port.held());
    uint8_t b = 0;
    EXPECT_EQ(server_read(link_, &b, 1), 0u); // no port: nothing to read
    EXPECT_EQ(server_write(link_, &b, 1), 0u);
}

TEST_F(UsbLink, DamagedPacketDropsOneMoreByte) {
    peer_write({0x11, 0x50, 0xFF, 0x50, 0x11, 0x52, 0xFF, 0x52, 0x11});
    EXPECT_EQ(server_read_packet(link_), 0);    // 4 bytes and the 0x11 after them
    EXPECT_EQ(server_read_packet(link_), 0x52); // back in step
}

} // namespace
} // namespace orv::link
