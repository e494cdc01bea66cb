// The session thread: buffers, dispatch once, the password gate, and the session, frame, device
// information, palette, login and naming commands.
#include "server/session_win.h"

#include "link/capabilities.h"
#include "link/commands.h"
#include "link/records.h"
#include "server/capture_win.h"
#include "server/palettes.h"
#include "server/password_win.h"
#include "server/requests.h"
#include "server/session_control_win.h"
#include "server/settings_win.h"
#include "win/system_palette.h"
#include "win/text.h"

#include <algorithm>

namespace orv::server {
namespace {

bool gate_allows(uint8_t code) {
    return code == link::kHello || code == link::kPing || code == link::kGetDevInfo ||
           code == link::kGetPalette || code == link::kLogin || code == link::kDisconnect;
}

// How long the dispatcher waits for the next request before it looks at the session again.
constexpr uint32_t kRequestWaitMs = 250;

void on_hello(Session& s) {
    ServerState& st = s.state;
    s.send_ack();
    if (!st.connected())
        begin_serial_session(st); // socket sessions begin at accept
    else
        st.session.logged_in = 0; // HELLO starts the session over
    st.session.tag = 0;
    s.sync_generation();
    st.post_refresh();
}

bool login_accepted(ServerState& st, const std::u16string& typed) {
    std::optional<PasswordDigest> stored;
    bool required;
    {
        std::lock_guard<std::mutex> g(st.settings_lock);
        stored = st.settings.password;
        required = st.settings.password_required();
    }
    // With the gate on and no valid digest nothing is accepted (the status window says so).
    if (!stored) return !required && typed.empty();
    return password_matches(*stored, typed);
}

void on_login(Session& s) {
    ServerState& st = s.state;
    uint8_t text[link::kPasswordSize];
    if (!s.read_exact(text, sizeof text)) return;
    std::u16string typed =
        win::to_utf16(std::span<const uint8_t>(text, sizeof text), link::kPasswordSize - 1);
    SecureZeroMemory(text, sizeof text);
    bool ok = login_accepted(st, typed);
    SecureZeroMemory(typed.data(), typed.size() * 2);
    uint32_t source = st.session.peer.load();
    if (ok) {
        st.throttle.succeed(source);
        st.session.logged_in = 1;
        s.write_u32(link::kStatusAck);
        return;
    }
    // Guessing is slowed per source, across sessions, and a session gets only a few tries.
    st.session.failed_logins.fetch_add(1);
    st.post_refresh();
    Sleep(st.throttle.fail(source, GetTickCount64()));
    s.write_u32(link::kStatusNak);
    if (st.session.login_failures.fetch_add(1) + 1 >= kLoginFailuresPerSession)
        end_session(st, SessionEnd::login_failures, true);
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
    b.tag = st.session.tag;
    b.name = win::to_ansi(st.name_copy(), link::kDeviceNameSize - 1);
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
    size_t got = win::read_system_palette({pe, count});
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
    std::span<const uint8_t> frame = request_frame(s.state, code, s.tile_frames);
    if (!frame.empty()) s.write(frame.data(), frame.size());
}

void on_set_tag(Session& s) {
    uint8_t b[4];
    if (s.read_exact(b, 4)) s.state.session.tag = link::get_u32(b);
}

// What this server does beyond the catalogue; the PING the client sends next gives the ACK.
void on_capabilities(Session& s) {
    uint8_t out[link::kCapabilityHeadSize + link::kCapabilityBodySize];
    const size_t n =
        link::encode(link::LinkCapabilities{link::kCapabilityVersion,
                                            link::kCapNewFolderPath | link::kCapTileFrames},
                     out);
    if (s.write(out, n)) s.extended = true;
}

// The client's choice of frame coding. Tile frames start a fresh stream with the next frame;
// the histories stay, since both codings keep the same picture.
void on_frame_coding(Session& s) {
    uint8_t b[4];
    if (!s.read_exact(b, 4)) return;
    const uint32_t coding = link::get_u32(b);
    if (coding != link::kCodingCatalogue && coding != link::kCodingTiles) {
        s.write_u32(link::kStatusNak);
        return;
    }
    s.tile_frames = coding == link::kCodingTiles;
    if (s.tile_frames) s.state.capture.tile_restart = 1;
    s.write_u32(link::kStatusAck);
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
    case kNewFolder:
        // With a path only for a client that asked what this server takes; for any other it is
        // a code without an action, as the catalogue has it.
        if (s.extended) on_new_folder(s);
        break;
    case link::kFrameCoding:
        // Like NEWFOLDER: a payload only from a client that asked what this server takes.
        if (s.extended) on_frame_coding(s);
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
        end_session(s.state, SessionEnd::disconnect, true);
        break;
    case kShellOpen:
        on_shell_open(s);
        break;
    case kSetName:
        on_set_name(s);
        break;
    case link::kCapabilities:
        on_capabilities(s);
        break;
    default:
        break; // codes without an action
    }
}

void dispatch_once(Session& s) {
    ServerState& st = s.state;
    bool socket = is_socket_kind(st.comm_type());
    s.sync_generation();
    if (socket && !st.connected()) {
        // A peer that closed ends its session here, before any next one begins: its unfinished
        // uploads must not wait for that.
        s.drop_all_files();
        Sleep(50);
        return;
    }
    link::RequestWait wait = link::server_wait_request(st.link, kRequestWaitMs);
    if (wait != link::RequestWait::ready) return;
    uint8_t code = link::server_read_packet(st.link);
    // The packet may be the first of a session that began meanwhile: it gets a clean table.
    s.sync_generation();
    if (code == 0) {
        Sleep(20);
        return;
    }
    st.session.idle_ticks = 0;
    st.session.spoke = 1;
    if (!link::is_command_code(code)) return;
    if (st.password_required() && !st.session.logged_in && !gate_allows(code)) {
        end_session(st, SessionEnd::gate, true);
        s.sync_generation();
        return;
    }
    run(s, code);
}

} // namespace

Session::Session(ServerState& s)
    : state(s), scratch(std::max<size_t>(
                    link::frame_buffer_size(s.capture.geometry.width, s.capture.geometry.height),
                    kMinScratchBytes)),
      transfer(kTransferBufferBytes), ahead(kTransferBufferBytes) {}

Session::~Session() {
    drop_all_files();
}

bool Session::current() const {
    return generation == state.session.generation.load();
}

void Session::sync_generation() {
    uint32_t g = state.session.generation.load();
    if (g == generation) return;
    drop_all_files();
    extended = false;
    tile_frames = false;
    generation = g;
}

bool Session::read_exact(void* buffer, size_t n) {
    if (n == 0) return true;
    return current() && link::server_read(state.link, static_cast<uint8_t*>(buffer), n) == n;
}

void Session::refuse_payload(uint64_t announced) {
    if (refusal_for(announced) == Refusal::end_session) {
        end_session(state, SessionEnd::refused_payload, true);
        return;
    }
    while (announced > 0 && current()) {
        size_t piece = size_t(std::min<uint64_t>(announced, scratch.size()));
        if (!read_exact(scratch.data(), piece)) return; // the transport ended the session
        announced -= piece;
    }
}

bool Session::write(const void* buffer, size_t n) {
    return current() && link::server_write(state.link, static_cast<const uint8_t*>(buffer), n) == n;
}

bool Session::write_u32(uint32_t v) {
    uint8_t b[4];
    link::put_u32(b, v);
    return write(b, 4);
}

void Session::send_ack() {
    if (current()) link::server_send_packet(state.link, link::kAck);
}

std::optional<std::u16string> Session::read_counted_text() {
    uint8_t b[4];
    if (!read_exact(b, 4)) return std::nullopt;
    uint32_t len = link::get_u32(b);
    if (!counted_length_fits(len, scratch.size())) {
        refuse_payload(len);
        return std::nullopt;
    }
    if (!read_exact(scratch.data(), len)) return std::nullopt;
    auto text = counted_text({scratch.data(), len});
    if (!text) return std::nullopt;
    return win::to_utf16(std::string_view(*text), link::kMaxPathText);
}

std::optional<std::u16string> Session::read_file_path() {
    auto path = read_counted_text();
    if (!path || !path_allowed(*path)) return std::nullopt;
    return path;
}

std::optional<std::u16string> Session::read_fixed_text(size_t n) {
    if (n > scratch.size() || !read_exact(scratch.data(), n)) return std::nullopt;
    return win::to_utf16(std::span<const uint8_t>(scratch.data(), n), n - 1);
}

OpenFile* Session::file_of(uint32_t wire) {
    for (OpenFile& f : files)
        if (uint32_t(uintptr_t(f.handle.get())) == wire) return &f;
    return nullptr;
}

uint32_t Session::adopt_file(OpenFile f) {
    if (!f.handle) return kBadHandle;
    HANDLE h = f.handle.get();
    uint32_t wire = uint32_t(uintptr_t(h));
    // A handle must be known by its 32 bits alone; a session keeps a bounded number open.
    if (files.size() >= kMaxOpenFiles || file_of(wire) || wire == kBadHandle ||
        uintptr_t(h) > 0xFFFFFFFFu) {
        if (f.temp.empty())
            f.handle.reset();
        else
            discard_upload(f);
        return kBadHandle;
    }
    files.push_back(std::move(f));
    return wire;
}

void Session::close_file(uint32_t wire) {
    OpenFile* f = file_of(wire);
    if (!f) return;
    forget_read_ahead(); // the handle's value may come back for another file
    if (!f->temp.empty()) {
        FlushFileBuffers(f->handle.get());
        f->handle.reset();
        if (!MoveFileExW(f->temp.c_str(), f->target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            discard_upload(*f);
    }
    files.erase(files.begin() + (f - files.data()));
}

void Session::drop_all_files() {
    forget_read_ahead();
    for (OpenFile& f : files) {
        if (f.temp.empty())
            f.handle.reset();
        else
            discard_upload(f);
    }
    files.clear();
}

DWORD session_thread(void* p) {
    auto& state = *static_cast<ServerState*>(p);
    Session s(state);
    s.generation = state.session.generation.load();
    while (state.running)
        dispatch_once(s);
    return 0;
}

} // namespace orv::server
