// The device server's transport over a loopback TCP connection: reads that arrive in pieces, the
// peer closing, socket errors, writes in 8192-byte pieces, packets, and the serial port holder's
// close coordination (which needs no port to test).
#include "server/server_transport_win.h"

#include "link/commands.h"
#include "win/socket.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orv::link {
namespace {

class SocketLink : public testing::Test {
  protected:
    void SetUp() override {
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        win::Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        int len = sizeof addr;
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len);
        listen(listener.get(), 1);
        peer_.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        ASSERT_EQ(connect(peer_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        SOCKET served = accept(listener.get(), nullptr, nullptr);
        listener.reset();
        ASSERT_NE(served, INVALID_SOCKET);
        link_.comm_type = CommType::lan;
        link_.session_socket = served;
        link_.connected = 1;
        link_.refresh_status = [this] { refreshes_++; };
    }
    void TearDown() override {
        peer_.reset();
        win::Socket(link_.session_socket.exchange(INVALID_SOCKET)).reset();
        WSACleanup();
    }
    void peer_send(const std::vector<uint8_t>& b) {
        ASSERT_EQ(send(peer_.get(), reinterpret_cast<const char*>(b.data()), int(b.size()), 0),
                  int(b.size()));
    }
    std::vector<uint8_t> peer_receive(size_t n) {
        std::vector<uint8_t> b(n);
        size_t got = 0;
        while (got < n) {
            int r = recv(peer_.get(), reinterpret_cast<char*>(b.data() + got), int(n - got), 0);
            if (r <= 0) break;
            got += size_t(r);
        }
        b.resize(got);
        return b;
    }

    ServerLinkState link_;
    win::Socket peer_;
    std::atomic<int> refreshes_{0};
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + seed);
    return b;
}

TEST_F(SocketLink, ReadCollectsPiecesIntoTheWholeRequest) {
    auto data = pattern(100, 3);
    std::thread peer([&] {
        peer_send({data.begin(), data.begin() + 10});
        Sleep(100);
        peer_send({data.begin() + 10, data.end()});
    });
    std::vector<uint8_t> got(100);
    EXPECT_EQ(server_read(link_, got.data(), got.size()), 100u);
    peer.join();
    EXPECT_EQ(got, data);
    EXPECT_EQ(link_.connected.load(), 1u);
    EXPECT_EQ(refreshes_.load(), 0);
}

TEST_F(SocketLink, NonBlockingSocketWaitsThroughWouldBlock) {
    link_.comm_type = CommType::irda; // the IrDA session socket is the non-blocking one
    u_long on = 1;
    ASSERT_EQ(ioctlsocket(link_.session_socket.load(), FIONBIO, &on), 0);
    auto data = pattern(100, 9);
    std::thread peer([&] {
        Sleep(100);
        peer_send({data.begin(), data.begin() + 10});
        Sleep(100);
        peer_send({data.begin() + 10, data.end()});
    });
    std::vector<uint8_t> got(100);
    EXPECT_EQ(server_read(link_, got.data(), got.size()), 100u);
    peer.join();
    EXPECT_EQ(got, data);
}

TEST_F(SocketLink, PeerCloseEndsTheSessionAndClosesTheSocket) {
    peer_send(pattern(10, 1));
    peer_.reset();
    std::vector<uint8_t> got(100);
    EXPECT_EQ(server_read(link_, got.data(), got.size()), 10u);
    EXPECT_EQ(link_.connected.load(), 0u);
    EXPECT_EQ(refreshes_.load(), 1);
    EXPECT_EQ(link_.session_socket.load(), INVALID_SOCKET);
}

TEST_F(SocketLink, ZeroBytesReadNothing) {
    uint8_t b = 0;
    EXPECT_EQ(server_read(link_, &b, 0), 0u);
    EXPECT_EQ(server_write(link_, &b, 0), 0u);
    EXPECT_EQ(link_.connected.load(), 1u);
}

// Scripted Winsock calls: every send is recorded and may be cut short or refused.
struct ScriptedSend {
    static inline std::vector<int> calls;
    static inline int accept_at_most = 1 << 30;
    static inline int would_block_first = 0;
    static inline int fail_with = 0;
    static inline int error = 0;
    static int WSAAPI send(SOCKET, const char*, int len, int) {
        calls.push_back(len);
        if (would_block_first > 0) {
            would_block_first--;
            error = WSAEWOULDBLOCK;
            return SOCKET_ERROR;
        }
        if (fail_with) {
            error = fail_with;
            return SOCKET_ERROR;
        }
        return len < accept_at_most ? len : accept_at_most;
    }
    static int WSAAPI recv(SOCKET, char*, int, int) {
        error = fail_with;
        return SOCKET_ERROR;
    }
    static int WSAAPI last_error() { return error; }
    static void reset() {
        calls.clear();
        accept_at_most = 1 << 30;
        would_block_first = 0;
        fail_with = 0;
    }
};

TEST_F(SocketLink, WriteGoesOutInPiecesOf8192) {
    link_.socket_calls = {ScriptedSend::send, ScriptedSend::recv, ScriptedSend::last_error};
    struct Case {
        int accept_at_most, would_block_first, fail_with;
        size_t result;
        std::vector<int> calls;
    };
    const Case cases[] = {
        {1 << 30, 0, 0, 20000, {8192, 8192, 3616}},
        // a piece that send takes only partly is finished before the next one starts
        {5000, 0, 0, 20000, {8192, 3192, 8192, 3192, 3616}},
        {1 << 30, 2, 0, 20000, {8192, 8192, 8192, 8192, 3616}},
        {1 << 30, 0, WSAECONNRESET, 0, {8192}},
    };
    auto data = pattern(20000, 5);
    for (const Case& c : cases) {
        ScriptedSend::reset();
        ScriptedSend::accept_at_most = c.accept_at_most;
        ScriptedSend::would_block_first = c.would_block_first;
        ScriptedSend::fail_with = c.fail_with;
        EXPECT_EQ(server_write(link_, data.data(), data.size()), c.result);
        EXPECT_EQ(ScriptedSend::calls, c.calls);
    }
    EXPECT_EQ(link_.connected.load(), 1u); // write errors never end the session
}

TEST_F(SocketLink, ReadErrorDisconnectsButKeepsTheSocket) {
    link_.socket_calls = {ScriptedSend::send, ScriptedSend::recv, ScriptedSend::last_error};
    ScriptedSend::reset();
    ScriptedSend::fail_with = WSAECONNRESET;
    SOCKET before = link_.session_socket.load();
    uint8_t b[4];
    EXPECT_EQ(server_read(link_, b, 4), 0u);
    EXPECT_EQ(link_.connected.load(), 0u);
    EXPECT_EQ(refreshes_.load(), 1);
    EXPECT_EQ(link_.session_socket.load(), before);
}

TEST_F(SocketLink, RealWriteArrivesWhole) {
    auto data = pattern(20000, 11);
    std::vector<uint8_t> got;
    std::thread peer([&] { got = peer_receive(data.size()); });
    EXPECT_EQ(server_write(link_, data.data(), data.size()), data.size());
    peer.join();
    EXPECT_EQ(got, data);
}

TEST_F(SocketLink, PacketsAndDamagedPackets) {
    ASSERT_TRUE(server_send_packet(link_, kAck));
    EXPECT_EQ(peer_receive(4), (std::vector<uint8_t>{0x61, 0xFF, 0x61, 0x11}));
    peer_send({0x50, 0xFF, 0x51, 0x11, 0x11, 0x50, 0xFF, 0x50, 0x52, 0xFF, 0x52, 0x11});
    EXPECT_EQ(server_read_packet(link_), 0);    // codes differ: 4 bytes dropped
    EXPECT_EQ(server_read_packet(link_), 0);    // shifted: 4 bytes, nothing more on a socket
    EXPECT_EQ(server_read_packet(link_), 0x52); // found again at the next boundary
}

// No socket operation waits forever: a peer that stops in the middle of a request or never reads
// what it asked for ends the session once nothing moved for the stall limit.
TEST_F(SocketLink, AStalledReadEndsTheSession) {
    prepare_session_socket(link_.session_socket.load());
    link_.stall_limit_ms = 300;
    peer_send({1, 2});
    std::vector<uint8_t> got(100);
    EXPECT_EQ(server_read(link_, got.data(), got.size()), 2u);
    EXPECT_EQ(link_.connected.load(), 0u);
    EXPECT_EQ(link_.session_socket.load(), INVALID_SOCKET);
    EXPECT_EQ(refreshes_.load(), 1);
}

TEST_F(SocketLink, APeerThatNeverReadsCannotBlockAWrite) {
    prepare_session_socket(link_.session_socket.load());
    link_.stall_limit_ms = 300;
    std::vector<uint8_t> lots(64u << 20); // far more than both socket buffers hold
    EXPECT_EQ(server_write(link_, lots.data(), lots.size()), 0u);
    EXPECT_EQ(link_.connected.load(), 0u);
    EXPECT_EQ(link_.session_socket.load(), INVALID_SOCKET);
}

TEST_F(SocketLink, WaitingForARequestIsQuietUntilBytesOrTheCloseArrive) {
    prepare_session_socket(link_.session_socket.load());
    EXPECT_EQ(server_wait_request(link_, 50), RequestWait::quiet);
    EXPECT_EQ(link_.connected.load(), 1u);
    peer_send({kPing, 0xFF, kPing, 0x11});
    EXPECT_EQ(server_wait_request(link_, 5000), RequestWait::ready);
    EXPECT_EQ(server_read_packet(link_), kPing);
    peer_.reset();
    EXPECT_EQ(server_wait_request(link_, 5000), RequestWait::ready); // the close is read next
    uint8_t b[4];
    EXPECT_EQ(server_read(link_, b, 4), 0u);
    EXPECT_EQ(link_.connected.load(), 0u);
    EXPECT_EQ(server_wait_request(link_, 50), RequestWait::ended);
}

// Requests that arrive together are read apart in order; what was read ahead counts as a request
// waiting, and it is never served to the socket of a later session.
TEST_F(SocketLink, BytesReadAheadServeTheNextReadsOfTheirOwnSessionOnly) {
    prepare_session_socket(link_.session_socket.load());
    auto body = pattern(40000, 5);
    const uint8_t ping[4] = {kPing, 0xFF, kPing, 0x11},
                  hello[7] = {kHello, 0xFF, kHello, 0x11, 1, 2, 3};
    std::vector<uint8_t> both(sizeof ping + body.size() + sizeof hello);
    std::copy(
        hello, hello + sizeof hello,
        std::copy(body.begin(), body.end(), std::copy(ping, ping + sizeof ping, both.begin())));
    std::thread peer([&] { peer_send(both); });
    EXPECT_EQ(server_wait_request(link_, 5000), RequestWait::ready);
    EXPECT_EQ(server_read_packet(link_), kPing);
    std::vector<uint8_t> got(body.size());
    EXPECT_EQ(server_read(link_, got.data(), got.size()), got.size());
    peer.join();
    EXPECT_EQ(got, body);
    EXPECT_EQ(server_wait_request(link_, 0), RequestWait::ready);
    EXPECT_EQ(server_read_packet(link_), kHello);

    link_.socket_epoch.fetch_add(1); // a new session began on the same socket value
    uint8_t rest[3] = {};
    link_.stall_limit_ms = 300;
    EXPECT_EQ(server_read(link_, rest, 3), 0u) << "the old session's bytes were served";
}

TEST(SerialPortHolder, CloseWaitsForTheOperationInProgress) {
    // Any kernel handle stands in for a port here: only the holder's bookkeeping is tested.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SerialPort port;
    ASSERT_TRUE(port.adopt(h));
    EXPECT_FALSE(port.adopt(h)); // one port at a time
    {
        SerialPort::Use use(port);
        ASSERT_EQ(use.handle(), h);
        EXPECT_TRUE(port.in_use());
        EXPECT_FALSE(port.close()); // recorded, not done
        EXPECT_TRUE(use.stopping());
        EXPECT_TRUE(port.held());
        EXPECT_FALSE(port.open());
        SerialPort::Use second(port);
        EXPECT_EQ(second.handle(), nullptr); // a closing port is not handed out again
    }
    EXPECT_FALSE(port.held()); // closed when the operation let go
    EXPECT_FALSE(port.in_use());
    HANDLE h2 = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(port.adopt(h2));
    EXPECT_TRUE(port.close());
    EXPECT_FALSE(port.held());
    SerialPort::Use none(port);
    EXPECT_EQ(none.handle(), nullptr);
}

} // namespace
} // namespace orv::link

namespace orv::link {
namespace {

TEST(OpenServerSerialPort, MissingPortOrWrongKindGivesNone) {
    EXPECT_EQ(open_server_serial_port(CommType::serial, L"COM99:"), nullptr);
    EXPECT_EQ(open_server_serial_port(CommType::usb, L""), nullptr);
    EXPECT_EQ(open_server_serial_port(CommType::lan, L"COM1:"), nullptr);
}

} // namespace
} // namespace orv::link
