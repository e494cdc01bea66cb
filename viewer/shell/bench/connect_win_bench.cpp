// orv_connect_bench.exe [ROUNDS] [INBOUND_PORT]: how long the viewer's own connection flows take
// from the moment a device can answer to the first full frame in the device window, against a
// real device server on loopback (run_connect_bench.sh starts it). The connection manager and
// the flows are the program's own; only the start-up around them is the bench's.
//   WAN:     Connect on a WAN definition; the connecting dialog makes its first attempt 5 s after
//            it opens, so the figure is the time from Connect less those 5 s.
//   inbound: the device dials the listening socket; the figure runs from the moment its
//            connection is waiting there (the manager's poll takes it within a 3-second tick).
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "viewer/res/app_messages.h"
#include "viewer/shell/device_connections_win.h"
#include "viewer/shell/manager_win.h"

using namespace orv::shell;
using Clock = std::chrono::steady_clock;

namespace {

std::atomic<bool> g_painted{false};
Clock::time_point g_painted_at;

// Sees every message this thread takes from its queue, in any loop (dialogs included).
LRESULT CALLBACK watch_messages(int code, WPARAM wp, LPARAM lp) {
    const auto* msg = reinterpret_cast<const MSG*>(lp);
    if (code >= 0 && msg->message == orv::app::kMsgFramePainted && !g_painted) {
        g_painted_at = Clock::now();
        g_painted = true;
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

void pump_until(const std::atomic<bool>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done && Clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

void close_device_windows(ViewerProgram& program) {
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s)
        if (HWND w = program.session->sessions[s].window.load()) DestroyWindow(w);
    // The device takes the next viewer once its session has ended.
    std::atomic<bool> never{false};
    pump_until(never, 2);
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(const char* what, std::vector<double> v) {
    if (v.empty()) {
        std::printf("%-8s no connection made\n", what);
        return;
    }
    std::sort(v.begin(), v.end());
    std::printf("%-8s rounds %zu  median %.0f ms  min %.0f ms  max %.0f ms\n", what, v.size(),
                v[v.size() / 2], v.front(), v.back());
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const uint32_t port = argc > 2 ? uint32_t(std::atoi(argv[2])) : 21980;
    if (!orv::session::start_sockets()) return 1;
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_INTERNET_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    auto program = std::make_unique<ViewerProgram>();
    program->instance = GetModuleHandleW(nullptr);
    auto& host = program->devices;
    host.session = program->session.get();
    host.instance = program->instance;
    host.queue_events = [] { return false; };
    host.configure = [](HWND, uint32_t) {};
    host.closed = [&program](uint32_t) { refresh_connections(*program, -1); };
    if (!orv::window::register_device_class(host) || !register_manager_class(*program)) return 1;
    if (!create_manager(*program, SW_SHOWMINNOACTIVE)) return 1;
    host.manager = program->manager;
    ConnectionDefinition wan, inbound;
    wan.kind = kKindWan, wan.address = 0x7F000001, wan.refresh = 18, wan.name = "Bench WAN";
    inbound.kind = kKindInbound, inbound.port = port, inbound.refresh = 18,
    inbound.name = "Dial In";
    program->settings.definitions = {wan, inbound};
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, watch_messages, nullptr, GetCurrentThreadId());

    constexpr auto kFirstAttempt = std::chrono::milliseconds(5000);
    std::vector<double> wan_ms, inbound_ms;
    for (int r = 0; r < rounds; ++r) {
        g_painted = false;
        const auto clicked = Clock::now();
        connect_definition(*program, program->manager, 0);
        pump_until(g_painted, 30);
        if (g_painted) wan_ms.push_back(ms(g_painted_at - clicked - kFirstAttempt));
        close_device_windows(*program);
    }

    if (!listen_inbound(*program, port)) {
        std::printf("inbound: port %u cannot be listened on\n", port);
        return 1;
    }
    const auto listener = SOCKET(program->inbound.link_word());
    for (int r = 0; r < rounds; ++r) {
        g_painted = false;
        std::atomic<bool> waiting{false};
        Clock::time_point dialled{};
        // The moment a device's connection waits on the listening socket.
        std::thread watch([&] {
            const auto end = Clock::now() + std::chrono::seconds(60);
            while (Clock::now() < end) {
                fd_set set;
                FD_ZERO(&set);
                FD_SET(listener, &set);
                timeval tick{0, 1000};
                if (select(0, &set, nullptr, nullptr, &tick) > 0) {
                    dialled = Clock::now();
                    waiting = true;
                    return;
                }
            }
        });
        pump_until(g_painted, 60);
        watch.join();
        if (g_painted && waiting) inbound_ms.push_back(ms(g_painted_at - dialled));
        close_device_windows(*program);
    }
    UnhookWindowsHookEx(hook);
    std::printf("From a device able to answer to its first full frame in the window (loopback):\n");
    report("WAN", wan_ms);
    report("inbound", inbound_ms);
    DestroyWindow(program->manager);
    program->inbound.close();
    WSACleanup();
    return 0;
}
