// The main window, its commands and status, and the Configure and About dialogs.
#include "server/shell_win.h"

#include "server/capture_win.h"
#include "server/links_win.h"
#include "server/password_win.h"
#include "server/res/resource.h"
#include "server/session_control_win.h"
#include "server/settings_win.h"
#include "win/guard.h"
#include "win/placement.h"

#include <cstdio>

namespace orv::server {
namespace {

ServerState* state_of(HWND w) {
    return reinterpret_cast<ServerState*>(GetWindowLongPtrW(w, GWLP_USERDATA));
}

std::wstring load_string(HINSTANCE inst, UINT id) {
    const wchar_t* p = nullptr;
    int n = LoadStringW(inst, id, reinterpret_cast<wchar_t*>(&p), 0);
    return n > 0 ? std::wstring(p, size_t(n)) : std::wstring();
}

void layout(ServerState& st) {
    int w = GetSystemMetrics(SM_CXSCREEN), d = GetSystemMetrics(SM_CYSCREEN) / 14;
    RECT rc;
    GetClientRect(st.window, &rc);
    if (rc.right > 0 && rc.right < w) w = rc.right;
    if (st.logo) MoveWindow(st.logo, (w - 150) / 2, d, 150, 50, TRUE);
    for (int i = 0; i < 4; ++i)
        if (st.status[i]) MoveWindow(st.status[i], 0, (3 + i) * d, w, d, TRUE);
}

void on_create(HWND w, ServerState& st) {
    st.window = w;
    HINSTANCE inst = st.instance;
    st.logo = CreateWindowW(L"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP, 0, 0, 150, 50, w,
                            nullptr, inst, nullptr);
    SendMessageW(st.logo, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(LoadBitmapW(inst, L"LOGO_BMP")));
    for (auto& line : st.status)
        line = CreateWindowW(L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 10, 10, w,
                             nullptr, inst, nullptr);
    layout(st);
}

void on_exit(HWND w, ServerState& st) {
    if (st.connected() &&
        MessageBoxW(
            w, L"You are currently connected to the O_RV client; are you sure you want to exit?",
            L"Orvane", MB_YESNO) != IDYES)
        return;
    DestroyWindow(w);
}

void on_stop_active_sync(HWND w) {
    HWND as = FindWindowW(nullptr, L"ActiveSync");
    if (!as) {
        MessageBoxW(w, L"ActiveSync is not currently running", L"No ActiveSync",
                    MB_OK | MB_ICONSTOP);
        return;
    }
    SendMessageW(as, WM_USER + 108, 0, 0);
    SendMessageW(as, WM_USER + 17, 0, 0);
    SendMessageW(as, WM_CLOSE, 0, 0);
}

void on_disconnect(ServerState& st) {
    end_session(st, SessionEnd::menu, false);
    {
        std::lock_guard<std::mutex> g(st.settings_lock);
        load_settings(st.settings);
    }
    refresh_status(st);
}

// ---- Configure dialog ----

std::wstring item_text(HWND d, int id) {
    wchar_t buf[64] = {};
    GetDlgItemTextW(d, id, buf, 64);
    return buf;
}
std::u16string u16_of(const std::wstring& s) {
    return std::u16string(s.begin(), s.end());
}
std::wstring wide_of(const std::u16string& s) {
    return std::wstring(s.begin(), s.end());
}

void config_init(HWND d, ServerState& st) {
    win::centre_over_owner(d);
    ServerSettings s = st.settings_copy();
    HWND kinds = GetDlgItem(d, IDC_LINK_KIND), ports = GetDlgItem(d, IDC_COM_PORT);
    for (uint32_t k = 0; k < kCommTypeCount; ++k) {
        auto i = SendMessageW(kinds, CB_ADDSTRING, 0,
                              LPARAM(load_string(st.instance, IDS_LINK_FIRST + k).c_str()));
        SendMessageW(kinds, CB_SETITEMDATA, WPARAM(i), LPARAM(k));
    }
    SendMessageW(kinds, CB_SETCURSEL, s.comm_type, 0);
    for (int n = 1; n <= 9; ++n) {
        wchar_t name[16];
        swprintf(name, 16, L"COM%d:", n);
        SendMessageW(ports, CB_ADDSTRING, 0, LPARAM(name));
    }
    SendMessageW(ports, CB_SETCURSEL, s.com_port >= 1 && s.com_port <= 9 ? s.com_port - 1 : 0, 0);
    EnableWindow(ports, s.comm_type == kCommSerial);
    CheckDlgButton(d, IDC_REQUIRE_PASSWORD, s.require_password ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(d, IDC_CONNECT_TO_CLIENT, s.connect_to_client ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(d, IDC_WATCHDOG, s.watchdog ? BST_CHECKED : BST_UNCHECKED);
    struct {
        int id;
        const std::u16string* text;
        int limit;
    } edits[] = {{IDC_CLIENT_IP, &s.client_ip, 31},
                 {IDC_PORT1, &s.port1, 15},
                 {IDC_CLIENT_IP2, &s.client_ip2, 31},
                 {IDC_PORT2, &s.port2, 15},
                 {IDC_RETRY_CYCLE, &s.freq, 15}};
    for (auto& e : edits) {
        SendDlgItemMessageW(d, e.id, EM_LIMITTEXT, WPARAM(e.limit), 0);
        SetDlgItemTextW(d, e.id, wide_of(*e.text).c_str());
    }
    SendDlgItemMessageW(d, IDC_PASSWORD, EM_LIMITTEXT, 31, 0);
}

uint32_t selected_kind(HWND d) {
    HWND kinds = GetDlgItem(d, IDC_LINK_KIND);
    auto i = SendMessageW(kinds, CB_GETCURSEL, 0, 0);
    return i < 0 ? kCommActiveSync : uint32_t(SendMessageW(kinds, CB_GETITEMDATA, WPARAM(i), 0));
}

void config_ok(HWND d, ServerState& st) {
    uint32_t kind = selected_kind(d);
    auto port_index = SendDlgItemMessageW(d, IDC_COM_PORT, CB_GETCURSEL, 0, 0);
    uint32_t port = port_index < 0 ? 1 : uint32_t(port_index) + 1;
    wchar_t pw[40] = {};
    GetDlgItemTextW(d, IDC_PASSWORD, pw, 40);
    bool typed = pw[0] != 0;
    std::optional<PasswordDigest> digest;
    if (typed) digest = new_password_digest(std::u16string(reinterpret_cast<const char16_t*>(pw)));
    SecureZeroMemory(pw, sizeof pw);
    SetDlgItemTextW(d, IDC_PASSWORD, L"");
    if (typed && !digest) {
        // Nothing changes: storing the other settings without the new password would leave the
        // device open or locked in a way the user did not choose.
        MessageBoxW(d, L"The password could not be stored. No setting was changed.", L"Orvane",
                    MB_OK | MB_ICONSTOP);
        return;
    }
    bool relink;
    {
        std::lock_guard<std::mutex> g(st.settings_lock);
        ServerSettings& s = st.settings;
        s.require_password = IsDlgButtonChecked(d, IDC_REQUIRE_PASSWORD) == BST_CHECKED;
        s.connect_to_client = IsDlgButtonChecked(d, IDC_CONNECT_TO_CLIENT) == BST_CHECKED;
        s.watchdog = IsDlgButtonChecked(d, IDC_WATCHDOG) == BST_CHECKED;
        s.client_ip = u16_of(item_text(d, IDC_CLIENT_IP));
        s.port1 = u16_of(item_text(d, IDC_PORT1));
        s.client_ip2 = u16_of(item_text(d, IDC_CLIENT_IP2));
        s.port2 = u16_of(item_text(d, IDC_PORT2));
        s.freq = u16_of(item_text(d, IDC_RETRY_CYCLE));
        if (digest) {
            s.password = digest;
            s.digest_dirty = true;
        }
        relink = kind != s.comm_type || port != s.com_port;
        s.comm_type = kind;
        s.com_port = port;
    }
    if (relink) {
        find_usb_port(st);
        open_link(st, kind, port);
        refresh_status(st);
    }
    EndDialog(d, IDOK);
    std::lock_guard<std::mutex> g(st.settings_lock);
    save_settings(st.settings);
}

INT_PTR configure_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(d, DWLP_USER, lp);
        config_init(d, *reinterpret_cast<ServerState*>(lp));
        return TRUE;
    case WM_COMMAND: {
        auto* st = reinterpret_cast<ServerState*>(GetWindowLongPtrW(d, DWLP_USER));
        if (LOWORD(wp) == IDC_LINK_KIND && HIWORD(wp) == CBN_SELENDOK)
            EnableWindow(GetDlgItem(d, IDC_COM_PORT), selected_kind(d) == kCommSerial);
        if (LOWORD(wp) == IDOK) config_ok(d, *st);
        if (LOWORD(wp) == IDCANCEL) EndDialog(d, IDCANCEL);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

INT_PTR about_proc(HWND d, UINT msg, WPARAM wp, LPARAM) {
    if (msg == WM_INITDIALOG) {
        win::centre_over_owner(d);
        return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
        EndDialog(d, LOWORD(wp));
        return TRUE;
    }
    return FALSE;
}

void on_command(HWND w, ServerState& st, UINT id) {
    switch (id) {
    case IDM_EXIT:
        on_exit(w, st);
        break;
    case IDM_ABOUT:
        DialogBoxParamW(st.instance, L"ABOUTBOX", w, win::guarded_dialog_proc<about_proc>, 0);
        break;
    case IDM_CONFIGURE:
        DialogBoxParamW(st.instance, L"CONFIGURE", w, win::guarded_dialog_proc<configure_proc>,
                        LPARAM(&st));
        break;
    case IDM_STOP_ACTIVESYNC:
        on_stop_active_sync(w);
        break;
    case IDM_DISCONNECT:
        on_disconnect(st);
        break;
    default:
        break;
    }
}

LRESULT window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(w, GWLP_USERDATA, LONG_PTR(cs->lpCreateParams));
    }
    ServerState* st = state_of(w);
    if (!st) return DefWindowProcW(w, msg, wp, lp);
    switch (msg) {
    case WM_CREATE:
        on_create(w, *st);
        return 0;
    case WM_SIZE:
        layout(*st);
        return 0;
    case WM_CTLCOLORSTATIC:
        return LRESULT(GetStockObject(WHITE_BRUSH));
    case WM_PALETTECHANGED:
        st->palette_armed = 1;
        break;
    case kMsgRefreshStatus:
        refresh_status(*st);
        return 0;
    case WM_TIMER:
        if (wp == kLinkTimerId) timer_tick(*st);
        return 0;
    case WM_COMMAND:
        on_command(w, *st, LOWORD(wp));
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

} // namespace

bool register_window_class(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = win::guarded_window_proc<window_proc>;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, L"MYICON");
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0;
}

HWND create_main_window(ServerState& st) {
    HMENU menu = LoadMenuW(st.instance, MAKEINTRESOURCEW(IDM_MAIN_MENU));
    return CreateWindowW(kWindowClass, L"Orvane", WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu, st.instance,
                         &st);
}

void refresh_status(ServerState& st) {
    if (!st.window) return;
    uint32_t kind = st.comm_type();
    bool ready = is_socket_kind(kind) ? st.listen_socket.valid() : st.link.serial_port.open();
    std::wstring line2 =
        load_string(st.instance, IDS_LINK_FIRST + kind) + (ready ? L" Ready" : L" Unavailable");
    // A gate without a valid password refuses every LOGIN; the user must know why.
    if (st.password_missing()) line2 += L", logins refused: no password set";
    std::wstring line1 = st.connected() ? L"Connected" : L"Disconnected";
    if (uint32_t failed = st.session.failed_logins.load())
        line1 += L" (" + std::to_wstring(failed) + L" failed logins)";
    SetWindowTextW(st.status[0], line1.c_str());
    SetWindowTextW(st.status[1], line2.c_str());
    SetWindowTextW(st.status[3],
                   (std::wstring(L"Video=") + video_mode_text(st.capture.video.load())).c_str());
}

} // namespace orv::server
