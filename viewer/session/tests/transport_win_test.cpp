// The viewer's link transport over real sockets and ports.
#include <memory>
#include <thread>
#include <vector>

#include "viewer/session/tests/session_fixture_win.h"

using namespace orv::session;
using namespace orv::session::test;

namespace {

// A viewer link and the device's end of a loopback TCP connection.
struct Pair {
    SOCKET listener = INVALID_SOCKET, device = INVALID_SOCKET;
    Link link;
    orv::client::LinkCounters counters;
    ActiveSyncRotation rotation;

    explicit Pair(HWND window) {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        listen(listener, 1);
        link.set_device_port(ntohs(a.sin_port));
        EXPECT_TRUE(link.open(orv::client::LinkKind::lan, 0, ipv4(127, 0, 0, 1), rotation));
        EXPECT_TRUE(link.connect());
        device = accept(listener, nullptr, nullptr);
        link.set_counters(&counters);
        link.set_window(window);
    }
    ~Pair() {
        if (device != INVALID_SOCKET) closesocket(device);
        closesocket(listener);
    }
    void put(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v(bytes);
        send(device, reinterpret_cast<const char*>(v.data()), int(v.size()), 0);
    }
};

} // namespace

class Transport : public SessionTest {};

TEST_F(Transport, ReceiveFillsTheBufferFromSeveralPiecesAndCounts) {
    Pair p(window);
    std::thread feeder([&] {
        p.put({1, 2, 3});
        Sleep(50);
        p.put({4, 5});
        Sleep(50);
        p.put({6, 7, 8, 9, 10});
    });
    uint8_t buf[10] = {};
    EXPECT_EQ(p.link.receive(buf, 10), 10u);
    feeder.join();
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[9], 10);
    EXPECT_EQ(p.counters.bytes_received.load(), 10u);
    EXPECT_FALSE(took_close());
}

TEST_F(Transport, PeerCloseMidMessageReturnsZeroAndPostsClose) {
    Pair p(window);
    p.put({1, 2, 3});
    closesocket(p.device);
    p.device = INVALID_SOCKET;
    uint8_t buf[10];
    EXPECT_EQ(p.link.receive(buf, 10), 0u);
    EXPECT_TRUE(took_close());
}

TEST_F(Transport, SilentPeerGivesAShortCountWithoutClosing) {
    Pair p(window);
    p.link.set_idle_round_limit(30);
    p.put({7, 7});
    uint8_t buf[10];
    EXPECT_EQ(p.link.receive(buf, 10), 2u);
    EXPECT_EQ(p.counters.bytes_received.load(), 2u);
    EXPECT_FALSE(took_close());
}

TEST_F(Transport, AbortEndsAWaitingReceiveAtOnce) {
    Pair p(window);
    size_t got = 99;
    std::thread reader([&] {
        uint8_t buf[4];
        got = p.link.receive(buf, 4);
    });
    Sleep(100);
    p.link.abort();
    reader.join();
    EXPECT_EQ(got, 0u);
}

TEST_F(Transport, LargeMessageGoesOutWholeAndIsCounted) {
    Pair p(window);
    std::vector<uint8_t> big(300000);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    std::vector<uint8_t> got(big.size());
    std::thread reader([&] {
        size_t n = 0;
        while (n < got.size()) {
            const int r =
                recv(p.device, reinterpret_cast<char*>(got.data() + n), int(got.size() - n), 0);
            if (r <= 0) break;
            n += size_t(r);
        }
    });
    EXPECT_EQ(p.link.send_message(big.data(), big.size()), big.size());
    reader.join();
    EXPECT_EQ(got, big);
    EXPECT_EQ(p.counters.bytes_sent.load(), big.size());
}

struct ReplyCase {
    std::vector<uint8_t> stream;
    uint8_t code;
    size_t consumed;
};

TEST_F(Transport, TolerantReplyReader) {
    const ReplyCase cases[] = {
        {{0x61, 0xFF, 0x61, 0x11}, 0x61, 4},
        {{0x11, 0x61, 0xFF, 0x61, 0x11}, 0x61, 5},
        {{0x00, 0x12, 0x34, 0x56}, 0, 4},
        {{0x61, 0xFF, 0x62, 0x11, 0x00}, 0, 5}, // framing bytes seen: one more byte dropped
    };
    for (const ReplyCase& c : cases) {
        Pair p(window);
        std::vector<uint8_t> bytes = c.stream;
        bytes.push_back(0xEE); // the marker that must come next
        send(p.device, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0);
        EXPECT_EQ(p.link.read_reply(), c.code);
        uint8_t next = 0;
        ASSERT_EQ(p.link.receive(&next, 1), 1u);
        EXPECT_EQ(next, 0xEE) << "consumed " << c.consumed;
    }
}

TEST_F(Transport, KindsThatCannotOpenFailCleanly) {
    Link link;
    ActiveSyncRotation r;
    // No IrDA sockets here: the open fails and leaves nothing open; where they exist, no device
    // answers the enumeration and the connect fails.
    if (link.open(orv::client::LinkKind::irda, 0, 0, r)) {
        EXPECT_FALSE(link.connect());
    }
    link.close();
    EXPECT_FALSE(link.open(orv::client::LinkKind::com, 250, 0, r));
    EXPECT_FALSE(link.is_open());
    EXPECT_FALSE(link.open(orv::client::LinkKind::usb, 250, 0, r));
    EXPECT_FALSE(link.open(orv::client::LinkKind::proxy, 5000, 0, r));
    EXPECT_FALSE(link.open(orv::client::LinkKind::inbound, 0, 0, r));
}

TEST_F(Transport, ConnectToAClosedPortFails) {
    Link link;
    ActiveSyncRotation r;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    closesocket(s); // the port is now refused
    link.set_device_port(ntohs(a.sin_port));
    ASSERT_TRUE(link.open(orv::client::LinkKind::wan, 0, ipv4(127, 0, 0, 1), r));
    EXPECT_FALSE(link.connect());
}

TEST_F(Transport, InboundDeviceIsAcceptedAndHandshaken) {
    Link& listener = program->links[200];
    uint16_t port = 0;
    for (uint16_t candidate = 21901; candidate < 22100 && !port; ++candidate)
        if (listener.open(orv::client::LinkKind::inbound, candidate, 0, program->activesync))
            port = candidate;
    ASSERT_NE(port, 0);
    FakeDevice device(FakeConfig{});
    device.dial(port);
    uint32_t peer = 0;
    SOCKET s = INVALID_SOCKET;
    ASSERT_TRUE(wait_for([&] { return (s = listener.accept_inbound(peer)) != INVALID_SOCKET; }));
    EXPECT_EQ(peer, ipv4(127, 0, 0, 1));
    const uint32_t slot = *program->slots.reserve();
    program->slots.record(slot).kind = orv::client::LinkKind::wan;
    program->links[slot].adopt_socket(orv::client::LinkKind::wan, s, peer);
    EXPECT_TRUE(handshake(*program, slot, nullptr));
    EXPECT_EQ(program->slots.record(slot).device_name(), "FAKE-DEVICE");
}

TEST_F(Transport, InboundListenerQueuesDevicesDiallingAtOnce) {
    Link& listener = program->links[201];
    uint16_t port = 0;
    for (uint16_t candidate = 22101; candidate < 22300 && !port; ++candidate)
        if (listener.open(orv::client::LinkKind::inbound, candidate, 0, program->activesync))
            port = candidate;
    ASSERT_NE(port, 0);
    // Six devices dial before the viewer accepts any: each connection must complete on its own
    // (a backlog of one leaves the later ones unanswered until an accept makes room).
    constexpr int kDevices = 6;
    std::vector<SOCKET> devices;
    for (int i = 0; i < kDevices; ++i) {
        SOCKET d = socket(AF_INET, SOCK_STREAM, 0);
        u_long on = 1;
        ioctlsocket(d, FIONBIO, &on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connect(d, reinterpret_cast<sockaddr*>(&a), sizeof a);
        devices.push_back(d);
    }
    EXPECT_TRUE(wait_for([&] {
        fd_set w;
        FD_ZERO(&w);
        for (SOCKET d : devices)
            FD_SET(d, &w);
        timeval zero{0, 0};
        return select(0, nullptr, &w, nullptr, &zero) == kDevices;
    })) << "not every device's connection was queued by the listener";
    int accepted = 0;
    EXPECT_TRUE(wait_for([&] {
        uint32_t peer = 0;
        for (SOCKET s; (s = listener.accept_inbound(peer)) != INVALID_SOCKET;) {
            closesocket(s);
            ++accepted;
        }
        return accepted == kDevices;
    }));
    for (SOCKET d : devices)
        closesocket(d);
    listener.close();
}

TEST_F(Transport, AbortEndsAStalledConnectAtOnce) {
    // A listener that never accepts: once its queue is full, further connects get no answer.
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    listen(s, 0);
    ActiveSyncRotation r;
    std::vector<std::unique_ptr<Link>> queued;
    auto stalled = [&] {
        auto link = std::make_unique<Link>();
        link->set_device_port(ntohs(a.sin_port));
        EXPECT_TRUE(link->open(orv::client::LinkKind::lan, 0, ipv4(127, 0, 0, 1), r));
        return link;
    };
    for (int i = 0; i < 8; ++i) {
        auto link = stalled();
        if (!link->connect()) break; // the queue is full: this address now stalls
        queued.push_back(std::move(link));
    }
    auto link = stalled();
    std::thread canceller([&] {
        Sleep(50);
        link->abort();
    });
    const DWORD start = GetTickCount();
    EXPECT_FALSE(link->connect());
    const DWORD took = GetTickCount() - start;
    canceller.join();
    closesocket(s);
    EXPECT_LT(took, 50u + 150u) << "the connect waited out its time-out";
}
