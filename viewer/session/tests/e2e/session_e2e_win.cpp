// The viewer's session engine against the real orv_serve (run_viewer_e2e.sh starts it): the
// frame bitmap must equal the device display, as one X GetImage of the root window reads it,
// while this program animates a window on that display; mailbox requests are served from the
// device's real files and processes; queued input arrives on the device in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "link/bytes.h"
#include "link/commands.h"
#include "server/res/resource.h"
#include "viewer/session/session_win.h"
#include "viewer/session/tests/e2e/e2e_support_win.h"

using namespace orv::session;
using namespace orv::session::e2e;

namespace {

// The animation: a window whose coloured bands and box move with the step.
int g_step = 0;

LRESULT CALLBACK animator_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(w, &ps);
        paint_animation(dc, g_step);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

class RealDevice : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Pixels that differ between the slot's bitmap and the display (nullopt: no grab).
    std::optional<size_t> mismatches();

    std::unique_ptr<SessionProgram> program = std::make_unique<SessionProgram>();
    HWND sink = nullptr, animator = nullptr;
    uint32_t slot = 0;
};

void RealDevice::SetUp() {
    ASSERT_TRUE(start_sockets());
    WNDCLASSW wc{};
    wc.lpfnWndProc = animator_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ORVE2EANIMATOR";
    RegisterClassW(&wc);
    sink = CreateWindowW(L"ORVE2EANIMATOR", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                         nullptr);
    animator = CreateWindowExW(WS_EX_TOPMOST, L"ORVE2EANIMATOR", L"", WS_POPUP | WS_VISIBLE, 120,
                               90, 360, 180, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_TRUE(sink && animator);
    pump();
    slot = *program->slots.reserve();
    Link& link = program->links[slot];
    if (env("ORV_E2E_SCENARIO") == "inbound") {
        Link& listener = program->links[255];
        ASSERT_TRUE(listener.open(orv::client::LinkKind::inbound, 21950, 0, program->activesync));
        uint32_t peer = 0;
        SOCKET s = INVALID_SOCKET;
        for (int i = 0; i < 600 && s == INVALID_SOCKET; ++i, Sleep(50))
            s = listener.accept_inbound(peer);
        ASSERT_NE(s, INVALID_SOCKET) << "the device never dialled in";
        link.adopt_socket(orv::client::LinkKind::wan, s, peer);
    } else if (env("ORV_E2E_SCENARIO") == "activesync") {
        // Each attempt takes the rotation's next address; 192.168.55.101 is unreachable here.
        bool connected = false;
        for (int attempt = 0; attempt < 3 && !connected; ++attempt) {
            ASSERT_TRUE(link.open(orv::client::LinkKind::activesync, 0, 0, program->activesync));
            connected = link.connect();
            if (!connected) link.close();
        }
        ASSERT_TRUE(connected) << "no address of the rotation reached the device";
    } else {
        ASSERT_TRUE(
            link.open(orv::client::LinkKind::lan, 0, ipv4(127, 0, 0, 1), program->activesync));
        ASSERT_TRUE(link.connect());
    }
    link.set_counters(&program->slots.record(slot).counters);
    program->sessions[slot].window = sink;
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    program->sessions[slot].refresh = 18;
    ASSERT_TRUE(start_session(*program, slot));
}

void RealDevice::TearDown() {
    stop_session(*program, slot);
    program->links[slot].send_command(0x7A); // DISCONNECT
    free_frame_bitmaps(*program, slot);
    program->links[slot].close();
    program->links[255].close();
    DestroyWindow(animator);
    DestroyWindow(sink);
}

std::optional<size_t> RealDevice::mismatches() {
    return bitmap_mismatches(*program, slot);
}

} // namespace

TEST_F(RealDevice, FrameBitmapFollowsTheAnimatedDisplay) {
    const uint32_t bpp = program->slots.record(slot).bpp;
    EXPECT_EQ(bpp, env("ORV_E2E_SCENARIO") == "gdi8" ? 8u : 16u);
    EXPECT_EQ(program->slots.record(slot).device_name(), "E2E Device");
    for (g_step = 0; g_step < 5; ++g_step) {
        InvalidateRect(animator, nullptr, FALSE);
        UpdateWindow(animator);
        pump();
        std::optional<size_t> differ;
        for (int attempt = 0; attempt < 100; ++attempt) {
            Sleep(150);
            pump();
            differ = mismatches();
            if (differ && *differ == 0) break;
        }
        ASSERT_TRUE(differ.has_value()) << "no X grab";
        EXPECT_EQ(*differ, 0u) << "step " << g_step;
    }
    EXPECT_GT(program->slots.record(slot).counters.bytes_received.load(), 0u);
}

// True when the bytes hold the text (names in device replies are zero-padded fields).
bool holds(const uint8_t* data, size_t size, const std::string& text) {
    return std::search(data, data + size, text.begin(), text.end()) != data + size;
}

TEST_F(RealDevice, MailboxRequestsAreServedFromTheDevice) {
    ASSERT_TRUE(run_request(*program, slot, 'o', 500));
    EXPECT_GE(program->requests[slot].device_info[43], 1) << "processor count";
    // A folder of the device with one file: listed, renamed, deleted through the mailbox.
    CreateDirectoryA("C:\\orv-mailbox", nullptr);
    std::ofstream("C:\\orv-mailbox\\first.txt") << "device file";
    program->requests[slot].path = "C:\\orv-mailbox";
    ASSERT_TRUE(run_request(*program, slot, 'g', 500));
    const uint8_t* listing = program->requests[slot].listing.data();
    EXPECT_EQ(orv::link::get_u32(listing), 1u);
    EXPECT_TRUE(holds(listing, program->requests[slot].listing_size, "first.txt"));
    auto name = [](std::array<char, 256>& field, const char* text) {
        field.fill(0);
        std::strncpy(field.data(), text, field.size() - 1);
    };
    name(program->requests[slot].old_name, "C:\\orv-mailbox\\first.txt");
    name(program->requests[slot].new_name, "C:\\orv-mailbox\\second.txt");
    ASSERT_TRUE(run_request(*program, slot, 'n', 500));
    EXPECT_EQ(program->requests[slot].result, 0x61u);
    EXPECT_EQ(GetFileAttributesA("C:\\orv-mailbox\\first.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesA("C:\\orv-mailbox\\second.txt"), INVALID_FILE_ATTRIBUTES);
    program->requests[slot].path = "C:\\orv-mailbox\\second.txt";
    ASSERT_TRUE(run_request(*program, slot, 'm', 500));
    EXPECT_EQ(program->requests[slot].result, 0x61u);
    EXPECT_EQ(GetFileAttributesA("C:\\orv-mailbox\\second.txt"), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(run_request(*program, slot, 'm', 500)); // already gone
    EXPECT_EQ(program->requests[slot].result, 0x73u);
    RemoveDirectoryA("C:\\orv-mailbox");
    ASSERT_TRUE(run_request(*program, slot, 'x', 500));
    ASSERT_GE(program->requests[slot].program_count, 1u);
    EXPECT_TRUE(holds(program->requests[slot].programs.data(),
                      program->requests[slot].program_count * orv::link::kProgramRecordSize,
                      "orv_serve.exe"));
    // Streaming goes on after the requests.
    const uint32_t passes = program->sessions[slot].frame_counter;
    for (int i = 0; i < 200 && program->sessions[slot].frame_counter < passes + 3; ++i)
        Sleep(25);
    EXPECT_GE(program->sessions[slot].frame_counter.load(), passes + 3);
}

// Letter keys pressed on the device display, seen by a low-level hook: injected keys reach it
// whichever window has the focus, so the test needs no window to win the foreground first.
std::vector<WPARAM> g_injected;

LRESULT CALLBACK keyboard_hook(int code, WPARAM wp, LPARAM lp) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
    if (code == HC_ACTION && (wp == WM_KEYDOWN || wp == WM_SYSKEYDOWN) && k->vkCode >= 'A' &&
        k->vkCode <= 'Z')
        g_injected.push_back(k->vkCode);
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(RealDevice, QueuedKeysArriveInOrder) {
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_hook, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(hook, nullptr);
    g_injected.clear();
    program->sessions[slot].refresh = 1; // the whole queue waits for one frame pass
    std::vector<WPARAM> want;
    for (int i = 0; i < 160; ++i) {
        const uint8_t vk = uint8_t('A' + i % 26);
        const uint8_t down[8] = {0x56, 0xFF, 0x56, 0x11, vk, 1, 0, 0};
        const uint8_t up[8] = {0x57, 0xFF, 0x57, 0x11, vk, 1, 0, 0};
        ASSERT_TRUE(queue_input(*program, slot, down));
        ASSERT_TRUE(queue_input(*program, slot, up));
        want.push_back(vk);
    }
    // The hook runs in this thread's message loop, which must answer it promptly.
    for (int i = 0; i < 1600 && g_injected.size() < want.size(); ++i) {
        MsgWaitForMultipleObjectsEx(0, nullptr, 25, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        pump();
    }
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(g_injected, want);
}

// Soft reset and suspend reach the device. Suspend presses the device's power-off key, seen here
// by a low-level hook; a device that cannot restart (this desktop) answers the reset by going on
// serving requests and frames.
constexpr DWORD kPowerOffKey = 0xDF;
std::vector<WPARAM> g_power_key;

LRESULT CALLBACK power_key_hook(int code, WPARAM wp, LPARAM lp) {
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
    if (code == HC_ACTION && k->vkCode == kPowerOffKey) g_power_key.push_back(wp);
    return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(RealDevice, SoftResetAndSuspendReachTheDevice) {
    if (env("ORV_E2E_SCENARIO") != "gdi16") GTEST_SKIP() << "the device's own commands: gdi16 only";
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, power_key_hook, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(hook, nullptr);
    g_power_key.clear();
    ASSERT_TRUE(program->links[slot].send_command(orv::link::kSuspend));
    const bool pressed = wait_for([] { return g_power_key.size() >= 2; });
    UnhookWindowsHookEx(hook);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(g_power_key, (std::vector<WPARAM>{WM_KEYDOWN, WM_KEYUP}));

    ASSERT_TRUE(program->links[slot].send_command(orv::link::kReset));
    ASSERT_TRUE(run_request(*program, slot, orv::link::kSysInfo, 500));
    EXPECT_GE(program->requests[slot].device_info[43], 1) << "processor count";
    const uint32_t passes = program->sessions[slot].frame_counter;
    EXPECT_TRUE(wait_for([&] { return program->sessions[slot].frame_counter >= passes + 3; }));
}

// The device server's own window: its About box and its "Stop ActiveSync" command, driven through
// its menu commands as a user on the device would.
HWND server_window() {
    return FindWindowW(L"ORVSERVE", nullptr);
}

// A visible dialog owned by `owner`, with the given caption when one is named.
HWND owned_dialog(HWND owner, const wchar_t* caption = nullptr) {
    struct Search {
        HWND owner;
        const wchar_t* caption;
        HWND found;
    } search{owner, caption, nullptr};
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lp);
            wchar_t cls[16] = {}, text[64] = {};
            GetClassNameW(w, cls, 16);
            GetWindowTextW(w, text, 64);
            if (std::wstring(cls) == L"#32770" && GetWindow(w, GW_OWNER) == s->owner &&
                IsWindowVisible(w) && (!s->caption || std::wstring(text) == s->caption)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The texts of a window's children, one after another.
std::wstring child_texts(HWND w) {
    std::wstring all;
    EnumChildWindows(
        w,
        [](HWND c, LPARAM lp) -> BOOL {
            wchar_t text[256] = {};
            GetWindowTextW(c, text, 256);
            reinterpret_cast<std::wstring*>(lp)->append(text).append(L"\n");
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

TEST_F(RealDevice, AboutBoxOpensCentredAndCloses) {
    if (env("ORV_E2E_SCENARIO") != "gdi16") GTEST_SKIP() << "the device's own commands: gdi16 only";
    const HWND server = server_window();
    ASSERT_NE(server, nullptr);
    PostMessageW(server, WM_COMMAND, IDM_ABOUT, 0);
    HWND about = nullptr;
    ASSERT_TRUE(wait_for([&] { return (about = owned_dialog(server)) != nullptr; }));
    // Centred over the server's window when it fits inside it, otherwise over the screen.
    RECT d{}, p{};
    GetWindowRect(about, &d);
    GetWindowRect(server, &p);
    if (d.right - d.left > p.right - p.left || d.bottom - d.top > p.bottom - p.top)
        p = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_NEAR((d.left + d.right) / 2, (p.left + p.right) / 2, 1);
    EXPECT_NEAR((d.top + d.bottom) / 2, (p.top + p.bottom) / 2, 1);
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(about); }));
    // The session went on meanwhile.
    const uint32_t passes = program->sessions[slot].frame_counter;
    EXPECT_TRUE(wait_for([&] { return program->sessions[slot].frame_counter >= passes + 3; }));
}

std::vector<UINT> g_activesync_heard;

LRESULT CALLBACK activesync_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_USER + 108 || m == WM_USER + 17 || m == WM_CLOSE) {
        g_activesync_heard.push_back(m);
        if (m == WM_CLOSE) DestroyWindow(w);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

TEST_F(RealDevice, StopActiveSyncClosesItsWindowOrSaysItIsNotRunning) {
    if (env("ORV_E2E_SCENARIO") != "gdi16") GTEST_SKIP() << "the device's own commands: gdi16 only";
    const HWND server = server_window();
    ASSERT_NE(server, nullptr);
    // Nothing titled "ActiveSync" runs: the server says so in a box with the stop icon.
    PostMessageW(server, WM_COMMAND, IDM_STOP_ACTIVESYNC, 0);
    HWND box = nullptr;
    ASSERT_TRUE(
        wait_for([&] { return (box = owned_dialog(server, L"No ActiveSync")) != nullptr; }));
    EXPECT_NE(child_texts(box).find(L"ActiveSync is not currently running"), std::wstring::npos);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(wait_for([&] { return !IsWindow(box); }));

    // A window titled "ActiveSync" is told to stop its connection and then closed.
    WNDCLASSW wc{};
    wc.lpfnWndProc = activesync_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ORVE2EACTIVESYNC";
    RegisterClassW(&wc);
    g_activesync_heard.clear();
    HWND as = CreateWindowW(L"ORVE2EACTIVESYNC", L"ActiveSync", WS_OVERLAPPED, 0, 0, 50, 50,
                            nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(as, nullptr);
    PostMessageW(server, WM_COMMAND, IDM_STOP_ACTIVESYNC, 0);
    EXPECT_TRUE(wait_for([&] { return !IsWindow(as); }));
    EXPECT_EQ(g_activesync_heard, (std::vector<UINT>{WM_USER + 108, WM_USER + 17, WM_CLOSE}));
    if (IsWindow(as)) DestroyWindow(as);
}

// The password step against a device that requires one (the password scenario): giving up leaves
// the slot free; a wrong answer is asked again and the right one opens the session.
TEST(RealDevicePassword, CancelFreesTheSlotAndTheRightPasswordIsAccepted) {
    ASSERT_TRUE(start_sockets());
    auto program = std::make_unique<SessionProgram>();
    auto connect = [&](uint32_t slot) {
        Link& link = program->links[slot];
        return link.open(orv::client::LinkKind::lan, 0, ipv4(127, 0, 0, 1), program->activesync) &&
               link.connect();
    };
    const uint32_t slot = *program->slots.reserve();
    ASSERT_TRUE(connect(slot));
    int asked = 0;
    EXPECT_FALSE(handshake(*program, slot,
                           answer_each([&](uint32_t, std::string&) { return ++asked, false; })));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(program->slots.in_use(slot));
    program->links[slot].close();
    program->slots.abandon(slot);
    EXPECT_EQ(program->slots.reserve(), slot);

    ASSERT_TRUE(connect(slot));
    std::vector<std::string> answers{"wrong", "Secret7"};
    asked = 0;
    ASSERT_TRUE(handshake(*program, slot, answer_each([&](uint32_t, std::string& password) {
        if (asked >= int(answers.size())) return false;
        password = answers[size_t(asked++)];
        return true;
    })));
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(program->slots.in_use(slot));
    EXPECT_EQ(program->slots.record(slot).device_name(), "E2E Device");
    // Logged in: the device now serves frames.
    program->links[slot].set_counters(&program->slots.record(slot).counters);
    program->sessions[slot].refresh = 18;
    ASSERT_TRUE(start_session(*program, slot));
    for (int i = 0; i < 400 && program->slots.record(slot).counters.bytes_received < 1000; ++i)
        Sleep(25);
    EXPECT_GE(program->slots.record(slot).counters.bytes_received.load(), 1000u);
    stop_session(*program, slot);
    program->links[slot].send_command(0x7A); // DISCONNECT
    free_frame_bitmaps(*program, slot);
    program->links[slot].close();
}
