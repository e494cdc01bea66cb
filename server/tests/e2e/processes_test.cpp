// The server as a process among others: dial-out to listening viewers, the watchdog pair, the
// Configure dialog's rules and Exit's confirmation. The client starts the server copy itself
// (ORV_SERVER_EXE) after presetting the registry.
#include "client.h"
#include "server_control.h"

#include <gtest/gtest.h>

namespace orv::e2e {
namespace {

SOCKET listener(uint16_t port) {
    TcpLink warm(uint16_t(1)); // starts Winsock
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = inet_addr("127.0.0.1");
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

SOCKET accept_within(SOCKET l, DWORD ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(l, &r);
    timeval tv{long(ms / 1000), long(ms % 1000) * 1000};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) return INVALID_SOCKET;
    return accept(l, nullptr, nullptr);
}

void stop_server(HANDLE h) {
    kill_processes(L"orv_serve.exe");
    if (h) CloseHandle(h);
    Sleep(300);
}

TEST(Processes, DialOutReachesTheSecondaryClientWhenThePrimaryRefuses) {
    set_reg_dword(L"CommType", 3);
    set_reg_dword(L"Prefs", 4);
    set_reg_text(L"ClientIP", L"127.0.0.1");
    set_reg_text(L"Port1", L"19554"); // nobody listens there
    set_reg_text(L"ClientIP2", L"127.0.0.1");
    set_reg_text(L"Port2", L"19555");
    set_reg_text(L"Freq", L"1");
    SOCKET l = listener(19555);
    ASSERT_NE(l, INVALID_SOCKET);
    HANDLE server = start_server_process();
    ASSERT_NE(server, nullptr);
    SOCKET s = accept_within(l, 30000);
    ASSERT_NE(s, INVALID_SOCKET);
    {
        TcpLink link(s);
        Client c(link);
        ASSERT_TRUE(c.hello());
        auto d = c.device_info();
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->name, "E2E Device");
        // While this session lasts, no second dial-out session is made.
        fd_set r;
        FD_ZERO(&r);
        FD_SET(l, &r);
        timeval tv{3, 0};
        EXPECT_EQ(select(0, &r, nullptr, nullptr, &tv), 0);
        c.send(link::kDisconnect);
    }
    closesocket(l);
    set_reg_dword(L"Prefs", 0);
    stop_server(server);
}

// Top-level windows of a class and title, in every process of the prefix.
int count_windows(const wchar_t* cls, const wchar_t* title) {
    int n = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, cls, title); w;
         w = FindWindowExW(nullptr, w, cls, title))
        ++n;
    return n;
}

TEST(Processes, WatchdogRestartsAKilledServerAndTheDialogSwitchesItOff) {
    set_reg_dword(L"CommType", 3);
    set_reg_dword(L"Prefs", 8);
    set_reg_text(L"WatchdogPath", widen(env("ORV_WATCH_EXE")));
    set_reg_text(L"ServerPath", widen(env("ORV_SERVER_EXE")));
    HANDLE server = start_server_process();
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(wait_until([] { return !processes_named(L"orv_watch.exe").empty(); }, 15000));
    kill_processes(L"orv_serve.exe");
    DWORD killed_at = GetTickCount();
    ASSERT_TRUE(wait_until([] { return !processes_named(L"orv_serve.exe").empty(); }, 20000));
    DWORD restart_ms = GetTickCount() - killed_at;
    std::printf("watchdog restarted the server after %lu ms\n", restart_ms);
    ASSERT_TRUE(wait_until([] { return FindWindowW(L"ORVSERVE", nullptr) != nullptr; }, 15000));

    // The Configure dialog: the COM list follows the link kind; switching the watchdog off ends it.
    HWND w = FindWindowW(L"ORVSERVE", nullptr);
    PostMessageW(w, WM_COMMAND, 126, 0);
    HWND d = find_dialog(L"Configure");
    ASSERT_NE(d, nullptr);
    // The dialog is found as soon as it exists, while its controls are still being made (the
    // port list comes after the kind list): its controls are looked up once it has been shown.
    // A message sent to it is handled only once its thread is back in the dialog's loop, so when
    // that returns the dialog has finished setting itself up.
    ASSERT_TRUE(wait_until([&] { return IsWindowVisible(d) != FALSE; }, 10000));
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutW(d, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored), 0);
    HWND kinds = GetDlgItem(d, 1031), ports = GetDlgItem(d, 1033);
    ASSERT_NE(ports, nullptr);
    ASSERT_EQ(SendMessageW(kinds, CB_GETCOUNT, 0, 0), 6);
    EXPECT_FALSE(IsWindowEnabled(ports));
    for (int kind : {1, 2, 1, 3}) {
        SendMessageW(kinds, CB_SETCURSEL, WPARAM(kind), 0);
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(1031, CBN_SELENDOK), LPARAM(kinds));
        const bool want = kind == 1;
        EXPECT_TRUE(wait_until([&] { return (IsWindowEnabled(ports) != FALSE) == want; }, 5000))
            << "kind " << kind << " sel " << SendMessageW(kinds, CB_GETCURSEL, 0, 0) << " data "
            << SendMessageW(kinds, CB_GETITEMDATA, WPARAM(kind), 0) << ", Configure dialogs "
            << count_windows(L"#32770", L"Configure") << ", servers "
            << processes_named(L"orv_serve.exe").size();
    }
    EXPECT_EQ(IsDlgButtonChecked(d, 1035), BST_CHECKED);
    CheckDlgButton(d, 1035, BST_UNCHECKED);
    SendMessageW(d, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_until([] { return processes_named(L"orv_watch.exe").empty(); }, 10000));
    DWORD prefs = 0, size = sizeof prefs;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVAX\\Orvane", L"Prefs", RRF_RT_REG_DWORD,
                 nullptr, &prefs, &size);
    EXPECT_EQ(prefs & 8, 0u);
    stop_server(server);
}

TEST(Processes, ExitAsksWhileAViewerIsConnected) {
    set_reg_dword(L"CommType", 2);
    set_reg_dword(L"Prefs", 0);
    HANDLE server = start_server_process();
    ASSERT_NE(server, nullptr);
    std::unique_ptr<TcpLink> link;
    ASSERT_TRUE(wait_until([&] { return (link = std::make_unique<TcpLink>())->alive(); }, 20000));
    Client c(*link);
    ASSERT_TRUE(c.hello());
    HWND w = FindWindowW(L"ORVSERVE", nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(wait_until(
        [] {
            auto lines = status_lines();
            return lines.size() == 4 && lines[0] == L"Connected" && lines[1] == L"LAN Ready" &&
                   lines[3] == L"Video=GDI";
        },
        10000));
    PostMessageW(w, WM_COMMAND, 118, 0);
    HWND box = find_dialog(L"Orvane");
    ASSERT_NE(box, nullptr);
    SendMessageW(box, WM_COMMAND, IDNO, 0);
    Sleep(500);
    EXPECT_EQ(WaitForSingleObject(server, 0), WAIT_TIMEOUT); // still running
    c.send(link::kDisconnect);
    Sleep(500);
    PostMessageW(w, WM_COMMAND, 118, 0);
    EXPECT_EQ(WaitForSingleObject(server, 15000), WAIT_OBJECT_0); // no question without a viewer
    CloseHandle(server);
}

} // namespace
} // namespace orv::e2e
