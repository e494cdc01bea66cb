// The password gate on a LAN link. run_e2e.sh presets "Require a password for LAN" and a plain
// "Password" left by an earlier installation; after the first run the server exits through its
// menu (saving its settings) and the script checks that the registry holds no readable password.
#include "client.h"
#include "server_control.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::e2e {
namespace {

std::unique_ptr<TcpLink> viewer() {
    auto link = std::make_unique<TcpLink>();
    for (int i = 0; i < 100 && !link->alive(); ++i) {
        Sleep(100);
        link = std::make_unique<TcpLink>();
    }
    return link;
}

uint32_t login_ms(Client& c, const std::string& text, uint32_t* status) {
    DWORD start = GetTickCount();
    auto s = c.status(link::kLogin, Client::fixed(text, 32), 30000);
    *status = s.value_or(0);
    return GetTickCount() - start;
}

TEST(Password, FirstRunGateLoginAndDigest) {
    auto link = viewer();
    ASSERT_TRUE(link->alive());
    {
        Client c(*link);
        ASSERT_TRUE(c.hello());
        auto d = c.device_info();
        ASSERT_TRUE(d.has_value());
        EXPECT_TRUE(d->password_required);
        ASSERT_TRUE(c.send(link::kPing));
        EXPECT_EQ(c.read_packet(), link::kAck);
        // Anything outside the gate before LOGIN ends the session and closes the socket.
        ASSERT_TRUE(c.send(link::kGetFrame));
        EXPECT_TRUE(link->closed_by_peer(5000));
    }
    link = viewer();
    Client c(*link);
    ASSERT_TRUE(c.hello());
    uint32_t status = 0;
    uint32_t first = login_ms(c, "wrong", &status);
    EXPECT_EQ(status, 0x73u);
    uint32_t second = login_ms(c, "Secret", &status);
    EXPECT_EQ(status, 0x73u);
    // Failures in a row are answered later and later.
    EXPECT_GE(first, 900u);
    EXPECT_GE(second, 1900u);
    login_ms(c, "sEcReT7", &status);
    EXPECT_EQ(status, 0x61u);
    auto f = c.frame(link::kGetFrame);
    EXPECT_TRUE(f.has_value());
    // HELLO starts the session over: not logged in.
    ASSERT_TRUE(c.hello());
    ASSERT_TRUE(c.send(link::kGetFrame));
    EXPECT_TRUE(link->closed_by_peer(5000));
    link.reset();
    Sleep(700);
    // Exit from the menu while no viewer is connected: no question, settings saved.
    HWND w = FindWindowW(L"ORVSERVE", nullptr);
    ASSERT_NE(w, nullptr);
    PostMessageW(w, WM_COMMAND, 118, 0);
    EXPECT_TRUE(wait_until([] { return processes_named(L"orv_serve.exe").empty(); }, 15000));
    DWORD size = 0;
    EXPECT_TRUE(reg_value_exists(L"PasswordDigest", &size));
    EXPECT_EQ(size, 48u);
    EXPECT_FALSE(reg_value_exists(L"Password"));
}

TEST(Password, AfterRestartTheDigestStillAdmits) {
    auto link = viewer();
    ASSERT_TRUE(link->alive());
    Client c(*link);
    ASSERT_TRUE(c.hello());
    uint32_t status = 0;
    uint32_t ms = login_ms(c, "SECRET7", &status);
    EXPECT_EQ(status, 0x61u);
    EXPECT_LT(ms, 900u); // no failure before it: no delay
    EXPECT_TRUE(c.frame(link::kGetFrame).has_value());
    EXPECT_FALSE(reg_value_exists(L"Password"));
    c.send(link::kDisconnect);
}

// run_e2e.sh leaves the switch on and stores a digest of the wrong length: the gate stays shut,
// every LOGIN is refused, the status window says why and counts the failures, a session ends
// after three of them, and the source keeps doubling its delay in the next session.
TEST(Password, MissingDigestRefusesEveryLogin) {
    auto link = viewer();
    ASSERT_TRUE(link->alive());
    {
        Client c(*link);
        ASSERT_TRUE(c.hello());
        auto d = c.device_info();
        ASSERT_TRUE(d.has_value());
        EXPECT_TRUE(d->password_required);
        EXPECT_TRUE(wait_until(
            [] {
                auto l = status_lines();
                return l.size() == 4 && l[1].find(L"logins refused") != std::wstring::npos;
            },
            10000));
        ASSERT_TRUE(c.send(link::kGetFrame)); // outside the gate
        EXPECT_TRUE(link->closed_by_peer(5000));
    }
    link = viewer();
    Client c(*link);
    ASSERT_TRUE(c.hello());
    uint32_t status = 0;
    for (const char* text : {"", "SECRET7", "anything"}) {
        login_ms(c, text, &status);
        EXPECT_EQ(status, 0x73u) << text;
    }
    EXPECT_TRUE(link->closed_by_peer(5000));
    EXPECT_TRUE(wait_until(
        [] {
            auto l = status_lines();
            return l.size() == 4 && l[0].find(L"3 failed logins") != std::wstring::npos;
        },
        10000));
    link = viewer();
    Client again(*link);
    ASSERT_TRUE(again.hello());
    EXPECT_GE(login_ms(again, "x", &status), 7900u); // 1, 2, 4 s, then 8 s
    EXPECT_EQ(status, 0x73u);
}

} // namespace
} // namespace orv::e2e
