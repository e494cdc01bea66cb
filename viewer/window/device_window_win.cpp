// The device window's class, procedure, toolbar, commands and teardown.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/requests.h"
#include "viewer/res/app_messages.h"
#include "viewer/res/resource_ids.h"
#include "viewer/scripts/scripts_program_win.h"
#include "viewer/session/screen_geometry.h"
#include "viewer/window/device_window_internal_win.h"
#include "viewer/window/placement.h"
#include "win/guard.h"

namespace orv::window {

namespace {

constexpr wchar_t kClassName[] = L"ORVCLASS";
constexpr UINT_PTR kHoverTimer = 1;
constexpr UINT kHoverMs = 300;
constexpr DWORD kWindowStyle =
    WS_VISIBLE | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_CAPTION;
// Posted by fit when the scale asked for did not fit the screen: wParam the scale asked for,
// lParam the scale shown. The window says so once the fit is done.
constexpr UINT kMsgScaleLowered = orv::app::kMsgFirstWindowMessage + 18;

// Creation parameter: the host and the slot (the record is made from it in WM_NCCREATE).
struct CreateParams {
    DeviceWindowHost* host;
    uint32_t slot;
};

DeviceWindow* window_of(HWND hwnd) {
    return reinterpret_cast<DeviceWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

UINT window_dpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto fn = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    return fn ? fn(hwnd) : 96;
}

// Toolbar buttons in their order: the command each sends (the tooltip string has its number).
constexpr int kToolbarCommands[8] = {IDM_REFRESH,   IDM_CAPTURE,         IDM_TOGGLE_SKIN,
                                     IDM_CONFIGURE, IDM_START_RECORDING, IDM_STOP,
                                     IDM_ROTATE,    IDM_SIXTEEN_COLOUR};

// The toolbar with our 16-pixel images, or the 32-pixel ones at 144 dpi and more. A toolbar made
// before (the DPI changed) is replaced. Its height is the window's own (a window on a monitor of
// another DPI has another) and, as the program's toolbar height, the last one measured.
void create_toolbar(DeviceWindow& w, UINT dpi) {
    if (w.toolbar) DestroyWindow(std::exchange(w.toolbar, nullptr));
    if (w.toolbar_images) ImageList_Destroy(std::exchange(w.toolbar_images, nullptr));
    const bool large = dpi >= 144;
    const int side = large ? 32 : 16;
    w.toolbar =
        CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                        WS_CHILD | WS_VISIBLE | TBSTYLE_TOOLTIPS | TBSTYLE_FLAT | CCS_NODIVIDER, 0,
                        0, 0, 0, w.hwnd, nullptr, w.host->instance, nullptr);
    if (!w.toolbar) return;
    SendMessageW(w.toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    w.toolbar_images =
        ImageList_LoadImageW(w.host->instance, large ? L"TOOLBAR2" : L"TOOLBAR1", side, 0,
                             RGB(240, 240, 240), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    SendMessageW(w.toolbar, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(w.toolbar_images));
    TBBUTTON buttons[8] = {};
    for (int i = 0; i < 8; ++i) {
        buttons[i].iBitmap = i;
        buttons[i].idCommand = kToolbarCommands[i];
        buttons[i].fsState = TBSTATE_ENABLED;
        buttons[i].fsStyle = BTNS_BUTTON;
    }
    SendMessageW(w.toolbar, TB_ADDBUTTONSW, 8, reinterpret_cast<LPARAM>(buttons));
    SendMessageW(w.toolbar, TB_AUTOSIZE, 0, 0);
    RECT r{};
    GetWindowRect(w.toolbar, &r);
    w.host->toolbar_height = r.bottom - r.top;
    w.prefs().toolbar = w.toolbar;
    w.prefs().toolbar_height = w.host->toolbar_height;
}

Box box_of(const RECT& r) {
    return {int(r.left), int(r.top), int(r.right), int(r.bottom)};
}

// The work area of the monitor the window is on (nearest one when it is off every monitor).
Box work_area(HWND hwnd) {
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi))
        return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return box_of(mi.rcWork);
}

// The frame around a client of `want`, as the window's style draws it.
SIZE frame_for(client::ClientSize want) {
    RECT r{0, 0, want.width, want.height};
    AdjustWindowRectEx(&r, kWindowStyle, TRUE, 0);
    return {r.right - r.left, r.bottom - r.top};
}

// The client that shows the picture at the window's scale; a scale whose window would not fit
// the screen is lowered first (and the window told, so it says so).
client::ClientSize wanted_client(DeviceWindow& w) {
    const auto& c = w.connection();
    const bool flip = w.session().flip != 0 && c.alt_bpp != 0;
    const int width = int(flip ? c.alt_width : c.width),
              height = int(flip ? c.alt_height : c.height);
    auto& prefs = w.prefs();
    client::ClientSize want = client::fit_client_size(width, height, int(prefs.scale),
                                                      prefs.rotation, prefs.toolbar_height);
    const SIZE frame = frame_for(want);
    const client::ClientSize one = client::fit_client_size(width, height, 1, prefs.rotation, 0);
    const int scale = int(prefs.scale);
    const int fitting =
        fitting_scale(work_area(w.hwnd), one.width, one.height, int(frame.cx) - one.width * scale,
                      int(frame.cy) - one.height * scale, scale);
    if (fitting == scale) return want;
    prefs.scale = uint32_t(fitting);
    PostMessageW(w.hwnd, kMsgScaleLowered, WPARAM(scale), LPARAM(fitting));
    return client::fit_client_size(width, height, fitting, prefs.rotation, prefs.toolbar_height);
}

// A window that grew past the screen's edge comes back onto it as far as it must.
void keep_on_screen(HWND hwnd) {
    RECT r{};
    if (!GetWindowRect(hwnd, &r)) return;
    const Place now{int(r.left), int(r.top)};
    const Place p = device_window_place(work_area(hwnd), {}, int(r.right - r.left),
                                        int(r.bottom - r.top), now, {});
    if (!(p == now))
        SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void on_scale_lowered(DeviceWindow& w, WPARAM asked, LPARAM shown) {
    wchar_t title[512] = L"";
    GetWindowTextW(w.hwnd, title, 512);
    wchar_t text[160];
    swprintf(text, 160, L"Scale %u does not fit this screen: the window shows scale %u.",
             unsigned(asked), unsigned(shown));
    MessageBoxW(w.hwnd, text, title, MB_OK | MB_ICONINFORMATION);
}

// The picture the window shows whole: the screen (alternate in flip state), scaled and turned.
void fit(DeviceWindow& w) {
    if (w.maximized) {
        SetWindowPos(w.hwnd, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN), SWP_NOZORDER | SWP_SHOWWINDOW);
    } else {
        client::ClientSize want;
        if (!skin_client_size(w, want)) want = wanted_client(w);
        // The frame around a client area of exactly the picture; a menu bar that wraps on a
        // narrow window is measured afterwards and the height corrected once.
        RECT r{0, 0, want.width, want.height};
        AdjustWindowRectEx(&r, kWindowStyle, TRUE, 0);
        w.fitting = true;
        SetWindowPos(w.hwnd, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
        RECT client{};
        GetClientRect(w.hwnd, &client);
        if (client.bottom != want.height || client.right != want.width) {
            // A wrapped menu bar, or a frame drawn at another DPI than the system's.
            SetWindowPos(w.hwnd, nullptr, 0, 0, r.right - r.left + (want.width - client.right),
                         r.bottom - r.top + (want.height - client.bottom),
                         SWP_NOMOVE | SWP_NOZORDER);
        }
        w.fitting = false;
        keep_on_screen(w.hwnd);
    }
    RECT client{};
    GetClientRect(w.hwnd, &client);
    if (w.toolbar) MoveWindow(w.toolbar, 0, 0, client.right, w.prefs().toolbar_height, TRUE);
    InvalidateRect(w.hwnd, nullptr, TRUE);
}

// Refresh display (and a palette change): a job for the session thread, which sends RESYNC and
// clears the references so the next frame comes whole. The window never waits for it: during a
// copy it runs once the copy's job is over.
void refresh(DeviceWindow& w, orv::session::JobKind kind) {
    orv::session::submit_job(*w.host->session, w.slot,
                             orv::session::make_resync_job(kind, nullptr));
}

// Paste: the clipboard's text as one PASTE message (packet, u32 length, the bytes).
void paste(DeviceWindow& w) {
    std::string text;
    for (int attempt = 0; attempt < 20 && !OpenClipboard(w.hwnd); ++attempt)
        Sleep(10);
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(h))) {
            text.assign(p, strnlen(p, GlobalSize(h)));
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    if (text.empty()) return;
    std::vector<uint8_t> msg(orv::link::paste_request_size(text));
    w.link().send_message(msg.data(), orv::link::encode_paste_request(text, msg));
}

void set_rotation(DeviceWindow& w, uint32_t degrees) {
    w.prefs().rotation = degrees % 360;
    place_skin(w);
    PostMessageW(w.hwnd, WM_COMMAND, IDM_FIT, 0);
    InvalidateRect(w.hwnd, nullptr, TRUE);
}

void set_scale(DeviceWindow& w, uint32_t scale) {
    w.prefs().scale = scale;
    PostMessageW(w.hwnd, WM_COMMAND, IDM_FIT, 0);
}

void on_command(DeviceWindow& w, int id) {
    if (w.host->scripts && orv::scripts::on_device_command(*w.host->scripts, w.hwnd, w.slot, id))
        return;
    auto& rec = w.prefs();
    auto& st = w.session();
    if (skins_command(w, id)) return;
    switch (id) {
    case IDM_REFRESH:
        refresh(w, orv::session::JobKind::resync);
        break;
    case IDM_SCALE_1:
        set_scale(w, 1);
        break;
    case IDM_SCALE_2:
        set_scale(w, 2);
        break;
    case IDM_SCALE_3:
        set_scale(w, 3);
        break;
    case IDM_SCALE_4:
        set_scale(w, 4);
        break;
    case IDM_ROTATE:
        set_rotation(w, rec.rotation + 90);
        break;
    case IDM_ROTATE_0:
    case IDM_ROTATE_90:
    case IDM_ROTATE_180:
    case IDM_ROTATE_270:
        set_rotation(w, uint32_t(id - IDM_ROTATE_0) * 90);
        break;
    case IDM_SIXTEEN_COLOUR:
        if (w.connection().bpp == 16) {
            st.sixteen_colour = st.sixteen_colour ? 0 : 1;
            PostMessageW(w.hwnd, WM_COMMAND, IDM_REFRESH, 0);
        }
        break;
    case IDM_CONFIGURE:
        if (w.host->configure) w.host->configure(w.hwnd, w.slot);
        SetFocus(w.hwnd);
        break;
    case IDM_PASTE:
        paste(w);
        break;
    case IDM_EXIT:
        PostMessageW(w.hwnd, WM_CLOSE, 0, 0);
        break;
    case IDM_SOFT_RESET:
        w.link().send_command(orv::link::kReset);
        break;
    case IDM_SUSPEND:
        w.link().send_command(orv::link::kSuspend);
        PostMessageW(w.hwnd, WM_CLOSE, 0, 0);
        break;
    case IDM_FIT:
        fit(w);
        break;
    case IDM_FILE_EXPLORER:
        if (w.host->file_explorer) w.host->file_explorer(w.slot);
        break;
    case IDM_START_RECORDING:
    case IDM_STOP:
    case IDM_DEVICE_INFO:
    case IDM_PROCESS_INFO:
        if (!w.host->device_tools || !w.host->device_tools(w.hwnd, w.slot, id)) MessageBeep(0);
        break;
    default:
        break;
    }
}

void on_size(DeviceWindow& w, WPARAM kind, int width) {
    if (kind == SIZE_MINIMIZED) return;
    if (w.toolbar) MoveWindow(w.toolbar, 0, 0, width, w.prefs().toolbar_height, TRUE);
    if (w.fitting) return;
    if (kind == SIZE_MAXIMIZED) {
        w.maximized = true;
        PostMessageW(w.hwnd, WM_COMMAND, IDM_FIT, 0);
    } else if (kind == SIZE_RESTORED && w.maximized) {
        w.maximized = false;
        PostMessageW(w.hwnd, WM_COMMAND, IDM_FIT, 0);
    }
}

// The picture covers the client below the toolbar; only the toolbar's strip (which the flat
// toolbar asks its parent to draw) gets the button face.
void on_erase(DeviceWindow& w, HDC dc) {
    RECT client{};
    GetClientRect(w.hwnd, &client);
    RECT strip{0, 0, client.right, w.prefs().toolbar_height};
    FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
}

void on_notify(DeviceWindow& w, NMHDR* n) {
    if (n->code != TTN_GETDISPINFOW) return;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(n);
    LoadStringW(w.host->instance, UINT(n->idFrom), info->szText, 80);
}

// A frame changed a bitmap rectangle: invalidate where this window shows it.
void on_frame_painted(DeviceWindow& w, WPARAM wp, LPARAM lp) {
    const orv::app::PaintedRect r = orv::app::painted_rect(wp, lp);
    const auto& c = w.connection();
    const auto& prefs = w.prefs();
    const bool flip = w.session().flip != 0 && c.alt_bpp != 0;
    const orv::session::ViewPlacement v{int(flip ? c.alt_width : c.width),
                                        int(flip ? c.alt_height : c.height),
                                        prefs.rotation,
                                        int(prefs.scale),
                                        prefs.skin_x,
                                        prefs.skin_y,
                                        w.prefs().toolbar_height};
    const orv::session::WindowRect m = orv::session::mark_rect({r.x1, r.y1, r.x2, r.y2}, v);
    const RECT rect{m.left, m.top, m.right, m.bottom};
    InvalidateRect(w.hwnd, &rect, TRUE);
}

// The window is now on a monitor of another DPI: it takes the place Windows suggests, gets the
// toolbar of the new DPI and its frame is fitted around the picture again. The picture keeps one
// device pixel per scale step on the screen (the program is per-monitor aware), so it stays crisp.
void on_dpi_changed(DeviceWindow& w, UINT dpi, const RECT* suggested) {
    if (suggested)
        SetWindowPos(w.hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    create_toolbar(w, dpi);
    fit(w);
}

// Ends the session thread before anything it uses is freed, then gives the slot back.
void on_destroy(DeviceWindow& w) {
    KillTimer(w.hwnd, kHoverTimer);
    WINDOWPLACEMENT at{};
    at.length = sizeof at;
    if (!w.dialled_in && w.host->placed && GetWindowPlacement(w.hwnd, &at))
        w.host->placed(w.prefs().definition_index, int(at.rcNormalPosition.left),
                       int(at.rcNormalPosition.top));
    auto& p = *w.host->session;
    auto& rec = w.prefs();
    auto& st = w.session();
    if (HWND explorer = std::exchange(rec.explorer_window, nullptr)) DestroyWindow(explorer);
    orv::session::stop_session(p, w.slot);
    skins_window_destroyed(w);
    orv::session::free_frame_bitmaps(p, w.slot);
    w.link().set_window(nullptr);
    w.link().close();
    st.window = nullptr;
    rec.toolbar = nullptr;
    if (w.host->manager) InvalidateRect(w.host->manager, nullptr, TRUE);
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        st.event_queue.clear();
        st.queued_count = 0;
    }
    p.slots.release(w.slot);
    if (w.host->closed) w.host->closed(w.slot);
}

// The device went away. The session thread is ended before anything is asked, so nothing posts
// to the window while a question is open; a recording in progress is offered for saving as a
// close by the user offers it; then the window goes and the host tells the user and offers the
// way back.
void on_peer_gone(DeviceWindow& w, WPARAM why, LPARAM lp) {
    if (w.gone) return; // the link and the session thread may both report it
    w.gone = true;
    // The explorer learns why it goes, so a copy cut short is reported, not dropped silently;
    // the session ends first, so that copy's job is over when the explorer looks at it.
    DeviceWindowHost* host = w.host;
    orv::session::stop_session(*host->session, w.slot);
    if (HWND explorer = w.prefs().explorer_window)
        SendMessageW(explorer, orv::app::kMsgPeerGone, why, lp);
    LostLink lost;
    lost.definition_index = w.prefs().definition_index;
    lost.device = std::string(w.connection().device_name());
    lost.silent = why == orv::app::kPeerSilent;
    lost.dialled_in = w.dialled_in;
    if (host->scripts) orv::scripts::on_device_close(*host->scripts, w.hwnd, w.slot);
    skins_window_closing(w);
    DestroyWindow(w.hwnd); // w is freed here
    if (host->link_lost) host->link_lost(lost);
}

LRESULT handle(DeviceWindow& w, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_CREATE:
        create_toolbar(w, window_dpi(w.hwnd));
        SetTimer(w.hwnd, kHoverTimer, kHoverMs, nullptr);
        w.host->hover_counter = 0;
        return 0;
    case WM_CLOSE:
        if (w.host->scripts) orv::scripts::on_device_close(*w.host->scripts, w.hwnd, w.slot);
        skins_window_closing(w);
        break;
    case WM_DESTROY:
        on_destroy(w);
        return 0;
    case WM_SIZE:
        on_size(w, wp, LOWORD(lp));
        return 0;
    case WM_PAINT:
        on_paint(w);
        return 0;
    case WM_ERASEBKGND:
        on_erase(w, reinterpret_cast<HDC>(wp));
        return 1;
    case WM_NOTIFY:
        on_notify(w, reinterpret_cast<NMHDR*>(lp));
        return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
        on_key(w, msg, wp, lp);
        break;
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return 0;
    case WM_TIMER:
        on_hover_timer(w);
        return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        on_mouse(w, msg, wp, lp);
        break;
    case WM_COMMAND:
        on_command(w, LOWORD(wp));
        return 0;
    case orv::app::kMsgFramePainted:
        on_frame_painted(w, wp, lp);
        return 0;
    case orv::app::kMsgPaletteChanged:
        refresh(w, orv::session::JobKind::palette);
        return 0;
    case kMsgScaleLowered:
        on_scale_lowered(w, wp, lp);
        return 0;
    case WM_DPICHANGED:
        on_dpi_changed(w, HIWORD(wp), reinterpret_cast<const RECT*>(lp));
        return 0;
    case orv::app::kMsgPeerGone:
        on_peer_gone(w, wp, lp);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(w.hwnd, msg, wp, lp);
}

LRESULT device_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    {
        if (msg == WM_NCCREATE) {
            const auto* params = static_cast<const CreateParams*>(
                reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            auto* w = new DeviceWindow;
            w->host = params->host;
            w->slot = params->slot;
            w->hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
        }
        DeviceWindow* w = window_of(hwnd);
        if (!w) return DefWindowProcW(hwnd, msg, wp, lp);
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (w->toolbar_images) ImageList_Destroy(w->toolbar_images);
            delete w;
            return DefWindowProcW(hwnd, msg, wp, lp);
        }
        return handle(*w, msg, wp, lp);
    }
}

// The top-left corners of the other device windows, where a new one should not open.
std::vector<Place> other_windows(const DeviceWindowHost& host, HWND self) {
    std::vector<Place> out;
    const auto& p = *host.session;
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s) {
        HWND other = p.sessions[s].window.load();
        RECT r{};
        if (other && other != self && GetWindowRect(other, &r))
            out.push_back({int(r.left), int(r.top)});
    }
    return out;
}

void place_new_window(const DeviceWindowHost& host, HWND hwnd, const DeviceWindowSettings& s) {
    RECT frame{}, manager{};
    if (!GetWindowRect(hwnd, &frame)) return;
    if (!host.manager || !GetWindowRect(host.manager, &manager)) manager = RECT{};
    std::optional<Place> remembered;
    if (s.placed) remembered = Place{s.place_x, s.place_y};
    const Place p =
        device_window_place(work_area(host.manager ? host.manager : hwnd), box_of(manager),
                            int(frame.right - frame.left), int(frame.bottom - frame.top),
                            remembered, other_windows(host, hwnd));
    SetWindowPos(hwnd, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

client::ViewGeometry DeviceWindow::geometry() const {
    const auto& c = connection();
    const auto& r = prefs();
    return client::ViewGeometry{int(c.width),     int(c.height), int(r.scale), r.rotation,
                                r.toolbar_height, r.skin_x,      r.skin_y};
}

bool register_device_class(DeviceWindowHost& host) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_BYTEALIGNCLIENT;
    wc.lpfnWndProc = orv::win::guarded_window_proc<device_proc>;
    wc.hInstance = host.instance;
    wc.hIcon = LoadIconW(host.instance, MAKEINTRESOURCEW(IDI_ORV_VIEW));
    wc.hIconSm = static_cast<HICON>(LoadImageW(host.instance, MAKEINTRESOURCEW(IDI_ORV_VIEW),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCEW(IDM_DEVICE_MENU);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
}

HWND open_device_window(DeviceWindowHost& host, uint32_t slot, const DeviceWindowSettings& s) {
    auto& p = *host.session;
    auto& rec = p.windows[slot];
    auto& st = p.sessions[slot];
    rec.scale = std::clamp<uint32_t>(s.scale, 1, 4);
    rec.rotation = 0;
    st.flip = 0;
    rec.skin_number = s.skin;
    st.refresh = std::clamp<uint32_t>(s.refresh, 1, 18);
    rec.recording_method = s.recording_method;
    rec.capture_target = s.capture_target;
    rec.image_format = s.image_format;
    rec.show_cursor = s.show_cursor;
    rec.open_maximized = s.open_maximized;
    rec.queue_events = s.queue_events;
    rec.definition_index = s.definition_index;
    st.frame_counter = 0;
    st.mode = orv::session::WindowMode::normal;
    CreateParams params{&host, slot};
    HWND hwnd = CreateWindowExW(0, kClassName, s.title.c_str(), kWindowStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, 0, 0, host.manager, nullptr, host.instance, &params);
    if (!hwnd) {
        p.links[slot].close();
        orv::session::free_frame_bitmaps(p, slot);
        p.slots.abandon(slot);
        return nullptr;
    }
    st.window = hwnd;
    p.links[slot].set_window(hwnd);
    if (DeviceWindow* w = window_of(hwnd)) {
        w->maximized = s.open_maximized != 0;
        w->dialled_in = s.dialled_in;
    }
    SendMessageW(hwnd, WM_COMMAND, IDM_FIT, 0);
    if (!s.open_maximized) place_new_window(host, hwnd, s);
    PostMessageW(hwnd, WM_COMMAND, IDM_REFRESH, 0);
    SetForegroundWindow(hwnd);
    if (rec.skin_number != 0) PostMessageW(hwnd, WM_COMMAND, IDM_TOGGLE_SKIN, 0);
    p.slots.window_opened();
    if (!orv::session::start_session(p, slot)) {
        DestroyWindow(hwnd); // releases the slot like any closing window
        return nullptr;
    }
    return hwnd;
}

} // namespace orv::window
