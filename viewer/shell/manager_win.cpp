// The connection manager window: its controls, lists, context menu, the inbound poll's timer and
// the dispatch of its commands.
#include "viewer/shell/manager_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "viewer/res/link_kind_names_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/device_connections_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/manager_commands_win.h"
#include "win/guard.h"
#include "win/list_view.h"
#include "win/text.h"

namespace orv::shell {

namespace {

constexpr wchar_t kClassName[] = L"ORVCONNECTIONS";
constexpr UINT_PTR kInboundTimer = 2;
constexpr UINT kInboundPollMs = 3000;
// The Connections list is wide enough for each kind's name and an address beside the Scripts
// list's 300 pixels (at 96 dpi).
constexpr int kConnectionsWidth = 430;
constexpr int kManagerWidth = kConnectionsWidth + 300 + 8;
constexpr int kManagerHeight = 400;

struct Manager {
    ViewerProgram* program = nullptr;
    HWND hwnd = nullptr, connections = nullptr, scripts = nullptr;
    HMENU context = nullptr;
    UINT dpi = 96;
    // A length of the manager's 96-dpi layout in this window's pixels.
    int px(int v) const { return MulDiv(v, int(dpi), 96); }
};

UINT window_dpi(HWND hwnd) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto fn = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (fn) return fn(hwnd);
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return UINT(dpi);
}

Manager* manager_of(HWND hwnd) {
    return reinterpret_cast<Manager*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

HWND make_list(Manager& m, int id, int x, int width) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                                    LVS_SHOWSELALWAYS | LVS_EDITLABELS,
                                m.px(x), m.px(20), m.px(width), m.px(296), m.hwnd,
                                reinterpret_cast<HMENU>(INT_PTR(id)), m.program->instance, nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    return list;
}

HWND make_child(Manager& m, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x,
                int y, int w, int h) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, m.px(x), m.px(y), m.px(w),
                             m.px(h), m.hwnd, reinterpret_cast<HMENU>(INT_PTR(id)),
                             m.program->instance, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return c;
}

// The dpi the layout is drawn for: the window's, held down so that the window fits the work
// area of its monitor (a 200 % screen of 1400 pixels has no room for twice 738).
UINT layout_dpi(HWND hwnd) {
    const UINT dpi = window_dpi(hwnd);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return dpi;
    const int fit_w = MulDiv(96, int(mi.rcWork.right - mi.rcWork.left), kManagerWidth);
    const int fit_h = MulDiv(96, int(mi.rcWork.bottom - mi.rcWork.top), kManagerHeight);
    return std::max<UINT>(96, std::min<UINT>(dpi, UINT(std::min(fit_w, fit_h))));
}

void on_create(Manager& m) {
    m.dpi = layout_dpi(m.hwnd);
    // At 96 dpi the window is kManagerWidth x kManagerHeight pixels: grown with the dpi, like the
    // dialogs' units, and moved onto the work area when it grew past its edge.
    if (m.dpi != 96) {
        SetWindowPos(m.hwnd, nullptr, 0, 0, m.px(kManagerWidth), m.px(kManagerHeight),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT r{};
        MONITORINFO mi{};
        mi.cbSize = sizeof mi;
        if (GetWindowRect(m.hwnd, &r) &&
            GetMonitorInfoW(MonitorFromWindow(m.hwnd, MONITOR_DEFAULTTONEAREST), &mi)) {
            const LONG x =
                std::max(mi.rcWork.left, std::min(r.left, mi.rcWork.right - (r.right - r.left)));
            const LONG y =
                std::max(mi.rcWork.top, std::min(r.top, mi.rcWork.bottom - (r.bottom - r.top)));
            SetWindowPos(m.hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    make_child(m, L"STATIC", L"Connections", SS_CENTER, IDC_STATUS_TEXT, 0, 0, kConnectionsWidth,
               20);
    make_child(m, L"STATIC", L"Scripts", SS_CENTER, IDC_STATUS_TEXT, kConnectionsWidth, 0, 300, 20);
    m.connections = make_list(m, IDC_CONNECTIONS, 0, kConnectionsWidth);
    m.scripts = make_list(m, IDC_SCRIPTS, kConnectionsWidth, 300);
    // Columns wider than a list's client area once a vertical scroll bar appears would make the
    // list scroll sideways: one column of each list takes what is left beside the others and
    // room for that bar.
    RECT inside{};
    GetClientRect(m.connections, &inside);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    const int room = int(inside.right) - bar;
    const int type = m.px(130), port = m.px(40), status = m.px(50), address = m.px(92);
    orv::win::add_column(m.connections, 0, L"Name",
                         std::clamp(room - type - port - status - address, m.px(80), m.px(130)));
    orv::win::add_column(m.connections, 1, L"Type", type);
    orv::win::add_column(m.connections, 2, L"Port", port);
    orv::win::add_column(m.connections, 3, L"Status", status);
    orv::win::add_column(m.connections, 4, L"Address", address);
    GetClientRect(m.scripts, &inside);
    orv::win::add_column(m.scripts, 0, L"Name", m.px(150));
    orv::win::add_column(m.scripts, 1, L"Status",
                         std::max(m.px(40), int(inside.right) - m.px(150) - bar));
    const struct {
        const wchar_t* text;
        int id, x, w;
    } buttons[] = {{L"New", IDM_NEW_CONNECTION, 8, 70},
                   {L"Delete", IDM_DELETE_CONNECTION, 78, 70},
                   {L"Edit", IDM_EDIT_CONNECTION, 148, 70},
                   {L"Connect", IDM_CONNECT, 218, 70},
                   {L"New", IDM_NEW_SCENARIO, kConnectionsWidth + 4, 50},
                   {L"Edit", IDM_EDIT_SCENARIO, kConnectionsWidth + 54, 50},
                   {L"Delete", IDM_DELETE_SCENARIO, kConnectionsWidth + 104, 60},
                   {L"Play/Pause", IDM_EXECUTE, kConnectionsWidth + 164, 80},
                   {L"Stop", IDM_STOP_SCENARIO, kConnectionsWidth + 244, 50}};
    for (const auto& b : buttons)
        make_child(m, L"BUTTON", b.text, BS_PUSHBUTTON | WS_TABSTOP, b.id, b.x, 320, b.w, 24);
    m.context = LoadMenuW(m.program->instance, L"CONTEXT3");
    SetFocus(m.connections);
    SetTimer(m.hwnd, kInboundTimer, kInboundPollMs, nullptr);
}

// The first open device window opened from definition `index`, or nullptr.
HWND window_of_definition(const ViewerProgram& program, uint32_t index) {
    const auto& p = *program.session;
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s)
        if (HWND w = p.sessions[s].window.load();
            w && p.slots.in_use(s) && p.windows[s].definition_index == index)
            return w;
    return nullptr;
}

bool definition_in_use(const ViewerProgram& program, uint32_t index) {
    return window_of_definition(program, index) != nullptr;
}

// A double click or Enter on one row whose window is open brings that window to the front;
// anything else is Connect.
void open_or_connect(Manager& m) {
    const int row = ListView_GetNextItem(m.connections, -1, LVNI_SELECTED);
    const bool one = row >= 0 && ListView_GetNextItem(m.connections, row, LVNI_SELECTED) < 0;
    if (HWND w = one ? window_of_definition(*m.program, uint32_t(row)) : nullptr) {
        if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
        SetForegroundWindow(w);
        return;
    }
    PostMessageW(m.hwnd, WM_COMMAND, IDM_CONNECT, 0);
}

// Del deletes the selected definitions as the Delete button does.
void on_list_key(Manager& m, WORD key) {
    if (key == VK_DELETE) PostMessageW(m.hwnd, WM_COMMAND, IDM_DELETE_CONNECTION, 0);
}

void on_command(Manager& m, int id) {
    ViewerProgram& program = *m.program;
    if (on_connections_command(program, m.hwnd, m.connections, id)) return;
    if (orv::scripts::on_manager_command(program.scripts, id)) return;
    switch (id) {
    case IDM_CONFIGURE:
        default_settings_dialog(program, m.hwnd);
        break;
    case IDM_ABOUT:
        about_dialog(program, m.hwnd);
        break;
    case IDM_EXIT:
        PostMessageW(m.hwnd, WM_CLOSE, 0, 0);
        break;
    case IDM_NEW_SCENARIO:
    case IDM_EDIT_SCENARIO:
    case IDM_DELETE_SCENARIO:
    case IDM_CLONE_SCENARIO:
    case IDM_EXECUTE:
    case IDM_STOP_SCENARIO:
        MessageBeep(0);
        break;
    default:
        break; // accelerator commands without an effect here
    }
}

LRESULT on_notify(Manager& m, const NMHDR* n) {
    if (orv::scripts::on_manager_notify(m.program->scripts, n)) return 0;
    if (n->hwndFrom != m.connections) return 0;
    if (n->code == LVN_BEGINLABELEDITW) {
        if (HWND edit = ListView_GetEditControl(m.connections))
            SendMessageW(edit, EM_LIMITTEXT, kDefinitionNameCapacity - 1, 0);
        return FALSE;
    }
    if (n->code == LVN_ENDLABELEDITW) {
        const auto* e = reinterpret_cast<const NMLVDISPINFOW*>(n);
        return rename_in_place(*m.program, e->item.iItem, e->item.pszText) ? TRUE : FALSE;
    }
    if (n->code == LVN_KEYDOWN) {
        on_list_key(m, reinterpret_cast<const NMLVKEYDOWN*>(n)->wVKey);
    } else if (n->code == NM_DBLCLK || n->code == NM_RETURN) {
        open_or_connect(m);
    } else if (n->code == NM_RCLICK && m.context) {
        POINT at{};
        GetCursorPos(&at);
        TrackPopupMenu(GetSubMenu(m.context, 0), TPM_LEFTALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0,
                       m.hwnd, nullptr);
    }
    return 0;
}

LRESULT manager_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    {
        if (msg == WM_NCCREATE) {
            auto* m = new Manager{
                static_cast<ViewerProgram*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams),
                hwnd};
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m));
        }
        Manager* m = manager_of(hwnd);
        if (!m) return DefWindowProcW(hwnd, msg, wp, lp);
        if (orv::scripts::on_manager_message(m->program->scripts, msg, wp, lp)) return 0;
        switch (msg) {
        case WM_CREATE:
            m->program->manager = hwnd;
            on_create(*m);
            return 0;
        case WM_SETFOCUS:
            SetFocus(m->connections);
            return 0;
        case WM_NOTIFY:
            return on_notify(*m, reinterpret_cast<NMHDR*>(lp));
        case WM_TIMER:
            if (wp == kInboundTimer) poll_inbound(*m->program);
            return 0;
        case orv::app::kMsgInboundReady: // a greeted device answered (or hung up)
            poll_inbound(*m->program);
            return 0;
        case orv::app::kMsgHandshakeDone: // a device that dialled in was handshaken (or not)
            inbound_handshake_done(*m->program, uint32_t(wp));
            return 0;
        case orv::app::kMsgPasswordWanted:
            inbound_password_wanted(*m->program, uint32_t(wp));
            return 0;
        case WM_COMMAND:
            on_command(*m, LOWORD(wp));
            return 0;
        case kMsgLinkLost:
            answer_lost_links(*m->program);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            if (m->context) DestroyMenu(m->context);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete m;
            break;
        default:
            break;
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

} // namespace

bool register_manager_class(ViewerProgram& program) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_BYTEALIGNCLIENT;
    wc.lpfnWndProc = orv::win::guarded_window_proc<manager_proc>;
    wc.hInstance = program.instance;
    wc.hIcon = LoadIconW(program.instance, MAKEINTRESOURCEW(IDI_ORV_VIEW));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = MAKEINTRESOURCEW(IDM_MANAGER_MENU);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
}

HWND create_manager(ViewerProgram& program, int show) {
    HWND hwnd = CreateWindowExW(
        0, kClassName, L"Orvane Pro", WS_SYSMENU | WS_MINIMIZEBOX | WS_CAPTION, CW_USEDEFAULT,
        CW_USEDEFAULT, kManagerWidth, kManagerHeight, nullptr, nullptr, program.instance, &program);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    return hwnd;
}

bool manager_tab_key(const ViewerProgram& program, const MSG& msg) {
    HWND manager = program.manager;
    if (!manager || msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) return false;
    // Only the manager's own controls: a name being edited in place (a child of the list) keeps
    // its keys.
    if (GetParent(msg.hwnd) != manager) return false;
    const bool back = GetKeyState(VK_SHIFT) < 0;
    if (HWND next = GetNextDlgTabItem(manager, msg.hwnd, back ? TRUE : FALSE)) SetFocus(next);
    return true;
}

void refresh_connections(ViewerProgram& program, int select) {
    Manager* m = program.manager ? manager_of(program.manager) : nullptr;
    if (!m) return;
    HWND list = m->connections;
    // One redraw for the whole list: row by row, 256 definitions take minutes under Wine.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    const auto& defs = program.settings.definitions;
    ListView_SetItemCount(list, int(defs.size()));
    for (size_t i = 0; i < defs.size(); ++i) {
        const ConnectionDefinition& d = defs[i];
        std::wstring name = orv::win::to_wide(d.name);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = name.data();
        ListView_InsertItem(list, &item);
        std::wstring kind = orv::app::link_kind_name(program.instance, d.kind);
        ListView_SetItemText(list, int(i), 1, kind.data());
        std::wstring port = orv::win::to_wide(port_text(d));
        ListView_SetItemText(list, int(i), 2, port.data());
        std::wstring status = orv::win::to_wide(
            status_text(d, definition_in_use(program, uint32_t(i)), program.waiting_inbound));
        ListView_SetItemText(list, int(i), 3, status.data());
        std::wstring address = orv::win::to_wide(address_text(d));
        ListView_SetItemText(list, int(i), 4, address.data());
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    if (select >= 0)
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
}

} // namespace orv::shell

namespace orv::shell {

void refresh_scripts(ViewerProgram& program, std::span<const ScenarioRow> rows, int select) {
    Manager* m = program.manager ? manager_of(program.manager) : nullptr;
    if (!m) return;
    HWND list = m->scripts;
    ListView_DeleteAllItems(list);
    for (size_t i = 0; i < rows.size(); ++i) {
        std::wstring name = orv::win::to_wide(rows[i].name);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = name.data();
        ListView_InsertItem(list, &item);
        std::wstring status =
            orv::win::to_wide(scenario_status_text(rows[i].running, rows[i].window_mode));
        ListView_SetItemText(list, int(i), 1, status.data());
    }
    if (select >= 0)
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
}

} // namespace orv::shell
