// The connection manager window: its controls, lists, context menu, the inbound poll's timer and
// the dispatch of its commands.
#include "viewer/shell/manager_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

#include "viewer/res/link_kind_names_win.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/connect_flows_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/manager_commands_win.h"
#include "win/guard.h"
#include "win/text.h"

namespace orv::shell {

namespace {

constexpr wchar_t kClassName[] = L"ORVCONNECTIONS";
constexpr UINT_PTR kInboundTimer = 2;
constexpr UINT kInboundPollMs = 3000;

struct Manager {
    ViewerProgram* program = nullptr;
    HWND hwnd = nullptr, connections = nullptr, scripts = nullptr;
    HMENU context = nullptr;
};

Manager* manager_of(HWND hwnd) {
    return reinterpret_cast<Manager*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

HWND make_list(Manager& m, int id, int x) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT |
                                    LVS_SHOWSELALWAYS | LVS_EDITLABELS,
                                x, 20, 300, 296, m.hwnd, reinterpret_cast<HMENU>(INT_PTR(id)),
                                m.program->instance, nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    return list;
}

void add_column(HWND list, int index, const wchar_t* name, int width) {
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = LVCFMT_LEFT;
    c.cx = width;
    c.pszText = const_cast<wchar_t*>(name);
    ListView_InsertColumn(list, index, &c);
}

HWND make_child(Manager& m, const wchar_t* cls, const wchar_t* text, DWORD style, int id, int x,
                int y, int w, int h) {
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, m.hwnd,
                             reinterpret_cast<HMENU>(INT_PTR(id)), m.program->instance, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return c;
}

void on_create(Manager& m) {
    make_child(m, L"STATIC", L"Connections", SS_CENTER, IDC_STATUS_TEXT, 0, 0, 300, 20);
    make_child(m, L"STATIC", L"Scripts", SS_CENTER, IDC_STATUS_TEXT, 300, 0, 300, 20);
    m.connections = make_list(m, IDC_CONNECTIONS, 0);
    m.scripts = make_list(m, IDC_SCRIPTS, 300);
    // Columns wider than a list's client area once a vertical scroll bar appears would make the
    // list scroll sideways: one column of each list takes what is left beside the others and
    // room for that bar.
    RECT inside{};
    GetClientRect(m.connections, &inside);
    const int room = int(inside.right) - GetSystemMetrics(SM_CXVSCROLL);
    add_column(m.connections, 0, L"Name", std::clamp(room - 80 - 37 - 50, 80, 130));
    add_column(m.connections, 1, L"Type", 80);
    add_column(m.connections, 2, L"Port", 37);
    add_column(m.connections, 3, L"Status", 50);
    GetClientRect(m.scripts, &inside);
    add_column(m.scripts, 0, L"Name", 150);
    add_column(m.scripts, 1, L"Status",
               std::max(40, int(inside.right) - 150 - GetSystemMetrics(SM_CXVSCROLL)));
    const struct {
        const wchar_t* text;
        int id, x, w;
    } buttons[] = {
        {L"New", IDM_NEW_CONNECTION, 8, 70},       {L"Delete", IDM_DELETE_CONNECTION, 78, 70},
        {L"Edit", IDM_EDIT_CONNECTION, 148, 70},   {L"Connect", IDM_CONNECT, 218, 70},
        {L"New", IDM_NEW_SCENARIO, 304, 50},       {L"Edit", IDM_EDIT_SCENARIO, 354, 50},
        {L"Delete", IDM_DELETE_SCENARIO, 404, 60}, {L"Play/Pause", IDM_EXECUTE, 464, 80},
        {L"Stop", IDM_STOP_SCENARIO, 544, 50}};
    for (const auto& b : buttons)
        make_child(m, L"BUTTON", b.text, BS_PUSHBUTTON | WS_TABSTOP, b.id, b.x, 320, b.w, 24);
    m.context = LoadMenuW(m.program->instance, L"CONTEXT3");
    SetFocus(m.connections);
    SetTimer(m.hwnd, kInboundTimer, kInboundPollMs, nullptr);
}

// Whether a device window opened from definition `index` is open.
bool definition_in_use(const ViewerProgram& program, uint32_t index) {
    const auto& p = *program.session;
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s)
        if (p.slots.in_use(s) && p.sessions[s].window.load() &&
            p.windows[s].definition_index == index)
            return true;
    return false;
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
    if (n->code == NM_DBLCLK || n->code == NM_RETURN) {
        PostMessageW(m.hwnd, WM_COMMAND, IDM_CONNECT, 0);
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
        case WM_COMMAND:
            on_command(*m, LOWORD(wp));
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
        CW_USEDEFAULT, 600, 400, nullptr, nullptr, program.instance, &program);
    if (!hwnd) return nullptr;
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    return hwnd;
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
