// Proves the Wine harness: a real Win32 call path (sockets over loopback) inside the test prefix.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "win/socket.h"

#include <gtest/gtest.h>

TEST(WineHarness, LoopbackTcpCarriesBytes) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    orv::win::Socket listener_owner(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    SOCKET listener = listener_owner.get();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    orv::win::Socket client_owner(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    SOCKET client = client_owner.get();
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    orv::win::Socket server_owner(accept(listener, nullptr, nullptr));
    SOCKET server = server_owner.get();
    ASSERT_NE(server, INVALID_SOCKET);
    ASSERT_EQ(send(client, "ping", 4, 0), 4);
    char buf[4] = {};
    ASSERT_EQ(recv(server, buf, 4, MSG_WAITALL), 4);
    EXPECT_EQ(std::string(buf, 4), "ping");
    server_owner.reset();
    client_owner.reset();
    listener_owner.reset();
    WSACleanup();
}
