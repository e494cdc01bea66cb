// The device server's program-wide state: one record that start-up fills and every thread
// receives. Shared words are atomics; the settings texts are guarded by `settings_lock` (threads
// other than the GUI thread take a copy); the device name by `name_lock`.
//
// Threads: GUI (window, dialogs, 500 ms timer, open link), session (dispatcher), capture,
// discovery, dial-out, watchdog monitor.
#pragma once

#include "link/frame_codec.h"
#include "server/device_platform.h"
#include "server/platforms.h"
#include "server/sampling.h"
#include "server/server_transport_win.h"
#include "server/settings.h"
#include "win/dib.h"
#include "win/gdi.h"
#include "win/socket.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::server {

// Window messages the other threads post to the main window.
inline constexpr UINT kMsgRefreshStatus = WM_APP + 1;
// The main window's 500 ms timer (accept, idle rules, reopening ports, the IP line).
inline constexpr UINT_PTR kLinkTimerId = 1;
inline constexpr UINT kLinkTimerMs = 500;

enum class VideoMode : uint32_t { none, gdi, gapi };

// Frame hand-over between the session thread and the capture thread (see capture_win.h).
enum HandoverState : uint32_t {
    kHandoverIdle,
    kHandoverWorking,
    kHandoverDone,
    kHandoverAbandoned
};

// The region a frame may touch, kept so that an abandoned frame can be undone.
struct PendingUndo {
    bool active = false;
    CaptureKind kind = CaptureKind::bits16;
    Region region;
};

struct CaptureState {
    CaptureGeometry geometry;  // D, W, H, orientation, pitch
    uint32_t screen_width = 0; // the screen as the mouse addresses it
    uint32_t screen_height = 0;
    std::atomic<uint32_t> orientation{0}; // the 8-bit capture sets it to 0
    const uint8_t* source = nullptr;      // the frame buffer's first pixel
    bool gdi = true;                      // the GDI flag: capture through a DIB section
    bool fixed_address = false;
    bool long_oem = false;
    bool access16 = false;
    std::atomic<VideoMode> video{VideoMode::none};
    uint32_t counters[5] = {}; // 2-bit, 4-bit, 8-bit, 16-bit, 16-to-4-bit
    std::unique_ptr<ReductionTable> reduction;

    // Hand-over.
    HANDLE frame_requested = nullptr;
    HANDLE frame_ready = nullptr;
    std::atomic<uint32_t> request_code{0};
    std::atomic<uint32_t> handover{kHandoverIdle};
    size_t frame_length = 0;
    PendingUndo undo;               // capture thread only
    bool slow_capture_knob = false; // "CaptureDelay" was present at start-up

    // Buffers: the frame being sent, the histories, the current region's pixels, the history
    // region kept to undo a frame that is never sent.
    std::vector<uint8_t> out;
    std::vector<uint8_t> main_history, current, rollback;
    std::vector<uint8_t> alt_history, alt_current, alt_rollback;
    link::FrameEncoder encoder;

    // The capture's own 16-bit copy of the screen in GDI mode (capture thread only).
    win::DibSection screen_copy;
    win::MemoryDC screen_copy_dc;
    uint8_t* screen_bits = nullptr;
};

// The current session. Only session_control_win.cpp begins or ends a session; the other words
// are reset there and counted by the dispatcher (packets, LOGIN) and the timer (ticks).
struct SessionRecord {
    std::mutex begin_lock; // the timer's accept and the dial-out may begin at the same moment
    // Changes at every beginning and end: the session thread drops everything the previous
    // session held (open files, uploads) when it sees a new value.
    std::atomic<uint32_t> generation{0};
    std::atomic<uint32_t> idle_ticks{0}; // timer ticks since the last valid packet
    std::atomic<uint32_t> age_ticks{0};  // timer ticks since the session began
    std::atomic<uint32_t> spoke{0};      // a valid packet arrived in this session
    std::atomic<uint32_t> logged_in{0};
    std::atomic<uint32_t> login_failures{0}; // refused LOGINs of this session
    std::atomic<uint32_t> peer{0};           // the peer's IPv4 address; 0 on serial links
    std::atomic<uint32_t> tag{0};
    std::atomic<uint32_t> failed_logins{0}; // since start-up, shown in the status window
};

struct ServerState {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HWND status[4] = {};
    HWND logo = nullptr;
    std::atomic<uint32_t> running{0};

    std::mutex settings_lock;
    ServerSettings settings;
    std::mutex name_lock;
    std::u16string device_name;

    // Link (the transport's part lives in `link`).
    link::ServerLinkState link;
    win::Socket listen_socket; // GUI thread (open link, accept)
    win::Socket udp_socket;    // opened by the GUI thread, read by the discovery thread
    SessionRecord session;
    LoginThrottle throttle; // session thread only
    std::atomic<uint32_t> palette_armed{0};
    std::wstring usb_port;    // "COM%d:" of the USB serial port, empty when none
    uint32_t timer_ticks = 0; // GUI thread only

    // Capture.
    CaptureState capture;
    GapiDisplay gapi;
    PlatformTable platforms = make_platform_table();
    std::optional<int> platform_row;
    std::u16string oem;

    // Snapshot of the settings for threads other than the GUI thread.
    ServerSettings settings_copy() {
        std::lock_guard<std::mutex> g(settings_lock);
        return settings;
    }
    std::u16string name_copy() {
        std::lock_guard<std::mutex> g(name_lock);
        return device_name;
    }
    bool password_required() {
        std::lock_guard<std::mutex> g(settings_lock);
        return settings.password_required();
    }
    bool password_missing() {
        std::lock_guard<std::mutex> g(settings_lock);
        return settings.password_missing();
    }
    bool connected() const { return link.connected.load() != 0; }
    uint32_t comm_type() const { return uint32_t(link.comm_type.load()); }
    void post_refresh() {
        if (window) PostMessageW(window, kMsgRefreshStatus, 0, 0);
    }
};

} // namespace orv::server
