// A connect with a time-out tells a listening peer from a refused port, with the refusal's own
// error rather than a time-out, as the viewer's "refused" and "no answer" texts depend on it.
#include "win/socket.h"

#include <gtest/gtest.h>

namespace orv::win {
namespace {

class ConnectWithin : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA wsa;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    }
    void TearDown() override { WSACleanup(); }

    // A socket listening on a free loopback port; `to` is its address.
    Socket listener(sockaddr_in& to) {
        Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        to = sockaddr_in{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof to;
        EXPECT_EQ(bind(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        EXPECT_EQ(getsockname(s.get(), reinterpret_cast<sockaddr*>(&to), &length), 0);
        EXPECT_EQ(listen(s.get(), 1), 0);
        return s;
    }
    static int connect_to(const sockaddr_in& to) {
        Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!s || !set_non_blocking(s.get())) return -1;
        return connect_within(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to, 3000);
    }
};

TEST_F(ConnectWithin, ReachesAListenerAndReportsARefusal) {
    sockaddr_in to{};
    Socket open = listener(to);
    ASSERT_TRUE(open);
    EXPECT_EQ(connect_to(to), 0);
    open.reset(); // the port now refuses
    EXPECT_EQ(connect_to(to), WSAECONNREFUSED);
}

} // namespace
} // namespace orv::win
