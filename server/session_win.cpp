// The session thread: buffers, dispatch once, the password gate, and the session, frame, device
// information, palette, login and naming commands.
#include "server/session_win.h"

#include "link/commands.h"
#include "link/records.h"
#include "server/capture_win.h"
#include "server/palettes.h"
#include "server/password_win.h"
#include "server/settings_win.h"
#include "server/text_win.h"

#include <algorithm>

namespace orv::server {
namespace {

bool gate_allows(uint8_t code) {
    return code == link::kHello || code == link::kPing || code == link::kGetDevInfo ||
           code == link::kGetPalette || code == link::kLogin || code == link::kDisconnect;
}

void end_session(Session& s, bool close_socket) {
    ServerState& st = s.state;
    st.link.serial_port.close();
    st.link.connected = 0;
    st.logged_in = 0;
    if (close_socket) {
        SOCKET old = st.link.session_socket.exchange(INVALID_SOCKET);
        if (old != INVALID_SOCKET) closesocket(old);
    }
    st.post_refresh();
}

void on_hello(Session& s) {
    s.send_ack();
    s.state.link.connected = 1;
    s.state.tag = 0;
    s.state.logged_in = 0;
    s.state.post_refresh();
}

void on_login(Session& s) {
    uint8_t text[link::kPasswordSize];
    if (!s.read_exact(text, sizeof text)) return;
    std::u16string typed = from_ansi(text, sizeof text, link::kPasswordSize - 1);
    SecureZeroMemory(text, sizeof text);
    std::optional<PasswordDigest> stored;
    {
        std::lock_guard<std::mutex> g(s.state.settings_lock);
        stored = s.state.settings.password;
    }
    bool ok = stored ? password_matches(*stored, typed) : typed.empty();
    SecureZeroMemory(typed.data(), typed.size() * 2);
    if (ok) {
        s.state.login_failures = 0;
        s.state.logged_in = 1;
        s.write_u32(link::kStatusAck);
        return;
    }
    // Guessing over the link is slowed down: each failure in a row waits longer before the answer.
    Sleep(login_failure_delay_ms(++s.state.login_failures));
    s.write_u32(link::kStatusNak);
}

void on_get_dev_info(Session& s) {
    ServerState& st = s.state;
    st.palette_armed = 1;
    const CaptureState& c = st.capture;
    link::DeviceInfoBlock b;
    b.bpp = c.geometry.depth;
    b.width = c.geometry.width;
    b.height = c.geometry.height;
    b.orientation = c.orientation.load();
    if ((b.orientation == 90 || b.orientation == 270) && (b.bpp == 2 || b.bpp == 4))
        std::swap(b.width, b.height);
    b.fixed_address = c.fixed_address ? 1 : 0;
    b.tag = st.tag;
    b.name = to_ansi(st.name_copy(), link::kDeviceNameSize - 1);
    b.password_required = st.password_required();
    uint8_t out[link::kDeviceInfoBlockSize];
    size_t n = link::encode(b, out);
    if (n) s.write(out, n);
}

void on_get_palette(Session& s) {
    ServerState& st = s.state;
    uint32_t depth = st.capture.geometry.depth;
    uint32_t count = link::palette_entry_count(depth);
    // A 16-bit display has no palette: the answer is always "unchanged".
    if (!st.palette_armed.exchange(0) || count == 0) {
        s.write_u32(0);
        return;
    }
    PALETTEENTRY pe[256] = {};
    HDC screen = GetDC(nullptr);
    UINT got = GetSystemPaletteEntries(screen, 0, count, pe);
    ReleaseDC(nullptr, screen);
    std::vector<link::PaletteEntry> entries(count);
    if (got >= count) {
        for (uint32_t i = 0; i < count; ++i)
            entries[i] = {pe[i].peRed, pe[i].peGreen, pe[i].peBlue, pe[i].peFlags};
    } else {
        std::array<RgbEntry, 256> builtin{};
        builtin_palette(depth, st.capture.long_oem, builtin);
        for (uint32_t i = 0; i < count; ++i)
            entries[i] = {builtin[i].red, builtin[i].green, builtin[i].blue, 0};
    }
    size_t n = link::encode_palette_reply(entries, s.scratch);
    if (n) s.write(s.scratch.data(), n);
}

void on_frame(Session& s, uint8_t code) {
    std::span<const uint8_t> frame = request_frame(s.state, code);
    if (!frame.empty()) s.write(frame.data(), frame.size());
}

void on_set_tag(Session& s) {
    uint8_t b[4];
    if (s.read_exact(b, 4)) s.state.tag = link::get_u32(b);
}

void on_set_name(Session& s) {
    auto name = s.read_fixed_text(link::kDeviceNameSize);
    if (!name) return;
    {
        std::lock_guard<std::mutex> g(s.state.name_lock);
        s.state.device_name = *name;
    }
    write_device_name(*name);
}

void run(Session& s, uint8_t code) {
    using namespace link;
    switch (code) {
    case kHello:
        on_hello(s);
        break;
    case kPing:
        s.send_ack();
        break;
    case kResync:
        reset_histories(s.state);
        s.send_ack();
        break;
    case kGetFrame:
    case kGetFrame4:
    case kGetAltFrame:
    case kGetAltFrame2:
        on_frame(s, code);
        break;
    case kMouseDown:
    case kMouseUp:
    case kMouseMove:
    case kDoubleClick:
    case kRMouseDown:
    case kRMouseUp:
    case kRDoubleClick:
        on_mouse(s, code);
        break;
    case kKeyDown:
    case kKeyUp:
        on_key(s, code);
        break;
    case kLaunch:
        on_launch(s);
        break;
    case kGetDevInfo:
        on_get_dev_info(s);
        break;
    case kGetPalette:
        on_get_palette(s);
        break;
    case kPaste:
        on_paste(s);
        break;
    case kInputBatch:
        on_input_batch(s);
        break;
    case kGetDir:
        on_get_dir(s);
        break;
    case kOpenRead:
        on_open_file(s, false);
        break;
    case kOpenWrite:
        on_open_file(s, true);
        break;
    case kCloseFile:
        on_close_file(s);
        break;
    case kReadBlock:
        on_read_block(s);
        break;
    case kWriteBlock:
        on_write_block(s);
        break;
    case kDeleteFile:
        on_delete_file(s);
        break;
    case kRename:
        on_rename(s);
        break;
    case kSysInfo:
        on_sysinfo(s);
        break;
    case kActivate:
        on_activate(s);
        break;
    case kCopy:
        on_copy(s);
        break;
    case kLogin:
        on_login(s);
        break;
    case kReset:
        restart_device();
        break;
    case kSuspend:
        suspend_device();
        break;
    case kKillProcess:
        on_kill_process(s);
        break;
    case kGetPrograms:
        on_get_programs(s);
        break;
    case kSetTag:
        on_set_tag(s);
        break;
    case kDisconnect:
        end_session(s, false);
        break;
    case kShellOpen:
        on_shell_open(s);
        break;
    case kSetName:
        on_set_name(s);
        break;
    default:
        break; // codes without an action
    }
}

// Files of a session that has ended are closed; so is the login.
void notice_session_end(Session& s) {
    bool now = s.state.connected();
    if (s.was_connected && !now) {
        s.close_all_files();
        s.state.logged_in = 0;
    }
    s.was_connected = now;
}

void dispatch_once(Session& s) {
    ServerState& st = s.state;
    bool socket = is_socket_kind(st.comm_type());
    notice_session_end(s);
    if (socket && !st.connected()) {
        Sleep(50);
        return;
    }
    uint8_t code = link::server_read_packet(st.link);
    notice_session_end(s);
    if (code == 0) {
        Sleep(20);
        return;
    }
    st.idle_ticks = 0;
    if (!link::is_command_code(code)) return;
    if (st.password_required() && !st.logged_in && !gate_allows(code)) {
        end_session(s, socket);
        notice_session_end(s);
        return;
    }
    run(s, code);
}

} // namespace

Session::Session(ServerState& s)
    : state(s), scratch(std::max<size_t>(
                    link::frame_buffer_size(s.capture.geometry.width, s.capture.geometry.height),
                    kMinScratchBytes)),
      transfer(kTransferBufferBytes) {}

Session::~Session() {
    close_all_files();
}

bool Session::read_exact(void* buffer, size_t n) {
    return n == 0 || link::server_read(state.link, static_cast<uint8_t*>(buffer), n) == n;
}

bool Session::write(const void* buffer, size_t n) {
    return link::server_write(state.link, static_cast<const uint8_t*>(buffer), n) == n;
}

bool Session::write_u32(uint32_t v) {
    uint8_t b[4];
    link::put_u32(b, v);
    return write(b, 4);
}

void Session::send_ack() {
    link::server_send_packet(state.link, link::kAck);
}

std::optional<std::u16string> Session::read_counted_text() {
    uint8_t b[4];
    if (!read_exact(b, 4)) return std::nullopt;
    uint32_t len = link::get_u32(b);
    if (len > scratch.size()) return std::nullopt; // not read: the buffer cannot hold it
    if (!read_exact(scratch.data(), len)) return std::nullopt;
    // A path longer than its limit is refused rather than cut: a cut path names another file.
    size_t used = size_t(std::find(scratch.begin(), scratch.begin() + len, 0) - scratch.begin());
    if (used >= link::kMaxPathText) return std::nullopt;
    return from_ansi(scratch.data(), used, link::kMaxPathText);
}

std::optional<std::u16string> Session::read_fixed_text(size_t n) {
    if (n > scratch.size() || !read_exact(scratch.data(), n)) return std::nullopt;
    return from_ansi(scratch.data(), n, n - 1);
}

HANDLE Session::file_of(uint32_t wire) const {
    for (HANDLE h : files)
        if (uint32_t(uintptr_t(h)) == wire) return h;
    return nullptr;
}

uint32_t Session::adopt_file(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return kBadHandle;
    uint32_t wire = uint32_t(uintptr_t(h));
    // A handle must be known by its 32 bits alone; a session keeps a bounded number open.
    if (files.size() >= kMaxOpenFiles || file_of(wire) || wire == kBadHandle ||
        uintptr_t(h) > 0xFFFFFFFFu) {
        CloseHandle(h);
        return kBadHandle;
    }
    files.push_back(h);
    return wire;
}

void Session::close_file(uint32_t wire) {
    auto it = std::find_if(files.begin(), files.end(),
                           [&](HANDLE h) { return uint32_t(uintptr_t(h)) == wire; });
    if (it == files.end()) return;
    CloseHandle(*it);
    files.erase(it);
}

void Session::close_all_files() {
    for (HANDLE h : files)
        CloseHandle(h);
    files.clear();
}

DWORD WINAPI session_thread(void* p) {
    auto& state = *static_cast<ServerState*>(p);
    Session s(state);
    while (state.running)
        dispatch_once(s);
    return 0;
}

} // namespace orv::server
