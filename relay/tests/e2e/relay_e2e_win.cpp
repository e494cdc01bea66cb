// Three real device servers dial in to orv_relay (run_relay_e2e.sh starts them and the relay);
// this program is the viewers: it lists the devices, attaches two and runs the viewer's session
// engine on each (handshake, streaming frames through the relay), lists again as a third viewer
// and sees them attached, is refused the taken device, detaches one, and reattaches it once the
// device has dialled in again.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/proxy_exchange.h"
#include "link/bytes.h"
#include "viewer/session/session_win.h"
#include "viewer/session/tests/e2e/e2e_support_win.h"

using namespace orv::client;
using namespace orv::session;
using namespace orv::session::e2e;

namespace {

constexpr uint8_t kAttached = orv::client::kProxyAttachAccepted;
constexpr uint32_t kLoopback = 0x0100007F; // 127.0.0.1, first octet in the lowest byte

uint16_t relay_port() {
    return uint16_t(std::atoi(env("ORV_RELAY_VIEWER_PORT", "21961").c_str()));
}

// A blocking connection to the relay's viewer port, reads limited to 20 s.
SOCKET connect_relay() {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD limit = 20000;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(relay_port());
    a.sin_addr.s_addr = kLoopback;
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

bool recv_all(SOCKET s, uint8_t* out, size_t n) {
    while (n > 0) {
        int k = recv(s, reinterpret_cast<char*>(out), int(n), 0);
        if (k <= 0) return false;
        out += k, n -= size_t(k);
    }
    return true;
}

struct Listed {
    uint32_t index;
    ConnectionRecord record;
};

// The proxy list request, as the viewer's proxy flow sends it.
std::optional<std::vector<Listed>> list_relay() {
    SOCKET s = connect_relay();
    if (s == INVALID_SOCKET) return std::nullopt;
    std::optional<std::vector<Listed>> out;
    uint8_t head[4];
    if (send(s, reinterpret_cast<const char*>(&orv::client::kProxyListRequest), 1, 0) == 1 &&
        recv_all(s, head, 4)) {
        uint32_t count = orv::link::get_u32(head);
        std::vector<uint8_t> body(size_t(count) * kConnectionRecordSize);
        if (count >= 1 && count <= 256 && recv_all(s, body.data(), body.size())) {
            out.emplace();
            for (uint32_t i = 0; i < count; ++i) {
                Listed l{i, {}};
                decode(std::span<const uint8_t, kConnectionRecordSize>(
                           body.data() + i * kConnectionRecordSize, kConnectionRecordSize),
                       l.record);
                if (l.record.link != 0 && !l.record.device_name().empty())
                    out->push_back(std::move(l));
            }
        }
    }
    closesocket(s);
    return out;
}

std::optional<Listed> listed(const std::string& name) {
    if (auto l = list_relay())
        for (auto& d : *l)
            if (d.record.device_name() == name) return d;
    return std::nullopt;
}

// The attach request: the connection when the relay answers 'a', else INVALID_SOCKET and the
// answer byte (or -1) in `answer`.
SOCKET attach_relay(uint32_t index, int& answer) {
    answer = -1;
    SOCKET s = connect_relay();
    if (s == INVALID_SOCKET) return s;
    uint8_t request[5] = {orv::client::kProxyAttachRequest};
    orv::link::put_u32(request + 1, index);
    uint8_t a = 0;
    if (send(s, reinterpret_cast<const char*>(request), 5, 0) == 5 && recv_all(s, &a, 1))
        answer = a;
    if (answer != kAttached) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

class RelayEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_sockets());
        sink = create_sink();
        ASSERT_TRUE(sink);
    }
    void TearDown() override {
        while (!open.empty())
            detach(open.back());
        DestroyWindow(sink);
    }

    // Attaches the named device and runs the viewer's handshake and session thread on it.
    std::optional<uint32_t> attach(const std::string& name) {
        auto d = listed(name);
        if (!d) return std::nullopt;
        int answer = -1;
        SOCKET s = attach_relay(d->index, answer);
        if (s == INVALID_SOCKET) return std::nullopt;
        auto slot = program->slots.reserve();
        if (!slot) return std::nullopt;
        Link& link = program->links[*slot];
        link.adopt_socket(LinkKind::proxy, s, kLoopback);
        link.set_counters(&program->slots.record(*slot).counters);
        link.set_window(sink);
        program->sessions[*slot].window = sink;
        if (!handshake(*program, *slot, nullptr)) {
            link.close();
            program->slots.abandon(*slot);
            return std::nullopt;
        }
        program->sessions[*slot].refresh = 18;
        if (!start_session(*program, *slot)) return std::nullopt;
        open.push_back(*slot);
        return slot;
    }

    // The viewer leaves as a closing device window does.
    void detach(uint32_t slot) {
        stop_session(*program, slot);
        program->links[slot].send_command(0x7A); // DISCONNECT
        free_frame_bitmaps(*program, slot);
        program->links[slot].close();
        program->slots.release(slot);
        std::erase(open, slot);
    }

    // Frames keep arriving through the relay: the bytes received grow by several frames' worth.
    bool streaming(uint32_t slot) {
        const uint32_t start = program->slots.record(slot).counters.bytes_received;
        return wait_for(
            [&] { return program->slots.record(slot).counters.bytes_received > start + 2000; }, 200,
            100);
    }

    std::unique_ptr<SessionProgram> program = std::make_unique<SessionProgram>();
    HWND sink = nullptr;
    std::vector<uint32_t> open;
};

} // namespace

TEST_F(RelayEndToEnd, ListAttachTwoSeeThemTakenDetachAndReattach) {
    const std::string names[3] = {"Relay Device 1", "Relay Device 2", "Relay Device 3"};
    ASSERT_TRUE(wait_for(
        [&] {
            auto l = list_relay();
            return l && l->size() == 3;
        },
        400, 250))
        << "the three devices never all dialled in";
    for (auto& n : names) {
        auto d = listed(n);
        ASSERT_TRUE(d) << n;
        EXPECT_EQ(d->record.attached, 0u) << n;
        EXPECT_EQ(d->record.bpp, 16u) << n << ": the list carries the device's screen";
    }

    auto one = attach(names[0]);
    auto two = attach(names[1]);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(program->slots.record(*one).device_name(), names[0]);
    EXPECT_EQ(program->slots.record(*two).device_name(), names[1]);
    EXPECT_TRUE(streaming(*one));
    EXPECT_TRUE(streaming(*two));

    // A third viewer sees both attached to this viewer's address and the third device free.
    auto d1 = listed(names[0]), d2 = listed(names[1]), d3 = listed(names[2]);
    ASSERT_TRUE(d1 && d2 && d3);
    EXPECT_EQ(d1->record.attached, 1u);
    EXPECT_EQ(d1->record.address, kLoopback);
    EXPECT_EQ(d2->record.attached, 1u);
    EXPECT_EQ(d3->record.attached, 0u);
    int answer = -1;
    EXPECT_EQ(attach_relay(d1->index, answer), INVALID_SOCKET);
    EXPECT_NE(answer, int(kAttached)) << "a taken device is refused";
    EXPECT_NE(answer, -1) << "the refusal is an answer, not a dropped connection";

    // The first viewer leaves: the device dials in again and is free for the next viewer, while
    // the second session streams on undisturbed.
    detach(*one);
    EXPECT_TRUE(wait_for(
        [&] {
            auto d = listed(names[0]);
            return d && d->record.attached == 0;
        },
        400, 250))
        << "the detached device never came back free";
    EXPECT_TRUE(streaming(*two));

    auto again = attach(names[0]);
    ASSERT_TRUE(again) << "reattaching the freed device";
    EXPECT_EQ(program->slots.record(*again).device_name(), names[0]);
    EXPECT_TRUE(streaming(*again));
    auto three = attach(names[2]);
    ASSERT_TRUE(three);
    EXPECT_TRUE(streaming(*three));
}
