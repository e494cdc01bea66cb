// orv_serve start-up and shutdown: probe and geometry, class, device name, sockets, settings,
// window, link, timer, then the discovery, session, capture, dial-out and watchdog monitor
// threads; after the message loop, the threads are told to stop and the links and settings are
// closed and saved.
#include "server/capture_win.h"
#include "server/links_win.h"
#include "server/res/resource.h"
#include "server/session_win.h"
#include "server/settings_win.h"
#include "server/shell_win.h"
#include "win/guard.h"
#include "win/handle.h"

namespace {

using namespace orv::server;

// Every thread runs guarded: an exception that reaches its entry is reported, never thrown into
// the system's thread start.
template <DWORD (*Fn)(void*)> orv::win::Handle start_thread(ServerState& st) {
    return orv::win::Handle(
        CreateThread(nullptr, 0, orv::win::guarded_thread<Fn>, &st, 0, nullptr));
}

void show_unsupported_depth(HINSTANCE inst) {
    wchar_t text[512] = {}, caption[64] = {};
    LoadStringW(inst, IDS_UNSUPPORTED_DEPTH, text, 512);
    LoadStringW(inst, IDS_ERROR, caption, 64);
    MessageBoxW(nullptr, text, caption, MB_OK | MB_ICONSTOP);
}

int serve(HINSTANCE inst, int show) {
    auto state = std::make_unique<ServerState>();
    ServerState& st = *state;
    st.instance = inst;
    bool depth_ok = capture_startup(st);
    if (!FindWindowW(kWindowClass, nullptr) && !register_window_class(inst)) {
        MessageBoxW(nullptr, L"Unable to register window class", L"Error", MB_OK);
        return 0;
    }
    st.device_name = load_device_name();
    if (!depth_ok) {
        show_unsupported_depth(inst);
        return 0;
    }
    WSADATA wsa;
    WSAStartup(MAKEWORD(1, 1), &wsa);
    if (HWND other = FindWindowW(kWindowClass, nullptr)) {
        SetForegroundWindow(other);
        return 0;
    }
    load_settings(st.settings);
    HWND w = create_main_window(st);
    if (!w) return 0;
    SendMessageW(w, WM_SETICON, ICON_SMALL,
                 LPARAM(LoadImageW(inst, L"MYICON", IMAGE_ICON, 16, 16, 0)));
    ShowWindow(w, show);
    ShowWindow(w, SW_HIDE);
    ShowWindow(w, SW_SHOWNA);
    UpdateWindow(w);
    find_usb_port(st);
    open_link(st, st.settings.comm_type, st.settings.com_port);
    SetTimer(w, kLinkTimerId, kLinkTimerMs, nullptr);
    Sleep(500);
    st.running = 1;
    st.link.connected = 0;
    st.link.refresh_status = [&st] { st.post_refresh(); };
    capture_allocate(st);
    auto discovery = start_thread<discovery_thread>(st);
    auto session = start_thread<session_thread>(st);
    Sleep(100);
    auto capture = start_thread<capture_thread>(st);
    auto dial = start_thread<dial_out_thread>(st);
    auto monitor = start_thread<watchdog_monitor_thread>(st);
    SetThreadPriority(capture.get(), THREAD_PRIORITY_HIGHEST);
    refresh_status(st);

    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }

    st.running = 0;
    if (st.comm_type() == kCommSerial) st.link.serial_port.abort_and_close();
    Sleep(500);
    // The thread handles close when serve returns; the threads themselves are not waited for.
    close_links(st);
    {
        std::lock_guard<std::mutex> g(st.settings_lock);
        save_settings(st.settings);
    }
    WSACleanup();
    // Threads still blocked in the system (a silent viewer's socket) end with the process; the
    // state they use is deliberately left alive until then.
    state.release();
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE inst, HINSTANCE, LPSTR, int show) {
    orv::win::install_debugger_reporter();
    return serve(inst, show);
}
