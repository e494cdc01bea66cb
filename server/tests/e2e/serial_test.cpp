// The server on serial links: a COM port and the USB serial port found through the driver keys,
// both over a socat pty pair (the server's end is COM5, the client's COM6).
#include "client.h"
#include "server_control.h"

#include <gtest/gtest.h>

namespace orv::e2e {
namespace {

bool hello_retrying(Client& c) {
    for (int i = 0; i < 30; ++i)
        if (c.hello()) return true;
    return false;
}

TEST(Serial, SessionFramesAndTheIdleTimeOut) {
    ComLink port(L"\\\\.\\COM6");
    ASSERT_TRUE(port.alive());
    Client c(port);
    ASSERT_TRUE(hello_retrying(c));
    auto d = c.device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, "E2E Serial");
    EXPECT_FALSE(d->password_required);
    Reference ref;
    ref.reset(link::FrameKind::rgb16, d->width, d->height);
    ASSERT_TRUE(c.resync());
    EXPECT_GT(converge(c, ref, link::kGetFrame, 3, 60), 0);
    EXPECT_TRUE(wait_until(
        [] {
            auto l = status_lines();
            return l.size() == 4 && l[0] == L"Connected" && l[1] == L"Serial (COM) Port Ready";
        },
        10000));
    // Silence: the session ends after about 5.5 s and the port is opened again.
    EXPECT_TRUE(wait_until(
        [] {
            auto l = status_lines();
            return l.size() == 4 && l[0] == L"Disconnected";
        },
        15000));
    ASSERT_TRUE(hello_retrying(c));
    ASSERT_TRUE(c.send(link::kDisconnect));
}

TEST(Usb, SessionOnThePortTheDriverKeysName) {
    ComLink port(L"\\\\.\\COM6");
    ASSERT_TRUE(port.alive());
    Client c(port);
    ASSERT_TRUE(hello_retrying(c));
    auto d = c.device_info();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, "E2E Serial");
    EXPECT_TRUE(wait_until(
        [] {
            auto l = status_lines();
            return l.size() == 4 && l[1] == L"Direct USB Ready";
        },
        10000));
    ASSERT_TRUE(c.send(link::kDisconnect));
}

} // namespace
} // namespace orv::e2e
