// The explorer window: creation, layout, the owner-drawn buttons, the path and sort menus, the
// panes' notifications and the command table. The panes' contents, the actions and the copies
// live in the other explorer_*_win.cpp files (explorer_state_win.h).
//
// The gutter between the panes: copy to the device, copy to the PC, then the four tools their
// pictures promise: the forked arrow refreshes both sides, the wrench shows the device's
// information, the red cross deletes the selection of the pane used last, and the question mark
// opens the program's help as the manager's Help command does. Each has a tooltip.
//
// The window record is shared: the user data holds a shared_ptr, and every handler that opens a
// modal loop (message boxes, the progress and Run dialogs) holds its own reference, so that the
// device window may destroy the explorer from inside that loop; the handler then sees
// `destroyed` and stops.
#include "viewer/explorer/explorer_state_win.h"

#include <shellapi.h>
#include <windowsx.h>

#include "viewer/explorer/device_tools_win.h"
#include "viewer/explorer/explorer_paths.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/text.h"

namespace orv::explorer {
namespace {

constexpr wchar_t kClassName[] = L"ORVBROWSER";
constexpr int kBarHeight = 21;
// Path-level messages: 0x400 + k on the PC side, 0x7E8 + k on the device side, k - 1 levels up.
constexpr UINT kPcLevelBase = 0x400;
constexpr UINT kDeviceLevelBase = 0x7E8;
constexpr UINT kDeviceLevelLast = 0x7E8 + 1 + 256;
constexpr UINT kSortFirst = 7200, kSortLast = 7203;

using StatePtr = std::shared_ptr<ExplorerState>;

struct CreateParams {
    ExplorerHost* host;
    uint32_t slot;
};

StatePtr state_of(HWND w) {
    auto* holder = reinterpret_cast<StatePtr*>(GetWindowLongPtrW(w, GWLP_USERDATA));
    return holder ? *holder : nullptr;
}

HWND make_list(HWND parent, int id, HINSTANCE instance) {
    HWND list = CreateWindowExW(0, WC_LISTVIEWW, L"",
                                WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_SHOWSELALWAYS |
                                    LVS_EDITLABELS | LVS_SHAREIMAGELISTS | WS_TABSTOP,
                                0, 0, 10, 10, parent, HMENU(INT_PTR(id)), instance, nullptr);
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
    return list;
}

HWND make_button(HWND parent, int id, HINSTANCE instance, const wchar_t* bitmap) {
    const DWORD style = WS_CHILD | WS_VISIBLE | (bitmap ? BS_BITMAP : BS_OWNERDRAW);
    HWND b = CreateWindowExW(0, L"BUTTON", L"", style, 0, 0, 10, 10, parent, HMENU(INT_PTR(id)),
                             instance, nullptr);
    if (bitmap)
        SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP,
                     LPARAM(LoadImageW(instance, bitmap, IMAGE_BITMAP, 0, 0, LR_SHARED)));
    return b;
}

HIMAGELIST load_strip(HINSTANCE instance, const wchar_t* name, COLORREF mask) {
    return ImageList_LoadImageW(instance, name, 16, 0, mask, IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

HMENU load_popup(HINSTANCE instance, const wchar_t* name) {
    HMENU bar = LoadMenuW(instance, name);
    if (!bar) return nullptr;
    HMENU popup = GetSubMenu(bar, 0);
    RemoveMenu(bar, 0, MF_BYPOSITION); // keep the popup, free its bar
    DestroyMenu(bar);
    return popup;
}

void add_gutter_tips(ExplorerState& e, HINSTANCE inst) {
    e.tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, e.hwnd,
                             nullptr, inst, nullptr);
    if (!e.tips) return;
    for (int i = 0; i < 6; ++i) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = e.hwnd;
        tool.uId = UINT_PTR(e.gutter[i]);
        tool.hinst = inst;
        tool.lpszText = MAKEINTRESOURCEW(IDS_GUTTER_TIP1 + i);
        SendMessageW(e.tips, TTM_ADDTOOLW, 0, LPARAM(&tool));
    }
}

void create_controls(ExplorerState& e, HINSTANCE inst) {
    static const wchar_t* kGutter[6] = {L"BUTTON1", L"BUTTON2", L"BUTTON3",
                                        L"BUTTON4", L"BUTTON5", L"BUTTON6"};
    static const int kGutterIds[6] = {IDM_EXPLORER_TO_DEVICE,      IDM_EXPLORER_TO_PC,
                                      IDM_EXPLORER_GUTTER_REFRESH, IDM_EXPLORER_GUTTER_DEVICE_INFO,
                                      IDM_EXPLORER_GUTTER_DELETE,  IDM_EXPLORER_GUTTER_HELP};
    e.pc.list = make_list(e.hwnd, IDC_PC_PANE, inst);
    e.dev.list = make_list(e.hwnd, IDC_DEVICE_PANE, inst);
    e.dev.device = true;
    for (int i = 0; i < 6; ++i)
        e.gutter[i] = make_button(e.hwnd, kGutterIds[i], inst, kGutter[i]);
    e.pc.up_button = make_button(e.hwnd, IDM_EXPLORER_PC_UP, inst, L"BUTTON7");
    e.dev.up_button = make_button(e.hwnd, IDM_EXPLORER_DEVICE_UP, inst, L"BUTTON8");
    e.pc.path_button = make_button(e.hwnd, IDM_EXPLORER_PC_PATH, inst, nullptr);
    e.pc.sort_button = make_button(e.hwnd, IDM_EXPLORER_PC_SORT, inst, nullptr);
    e.dev.path_button = make_button(e.hwnd, IDM_EXPLORER_DEVICE_PATH, inst, nullptr);
    e.dev.sort_button = make_button(e.hwnd, IDM_EXPLORER_DEVICE_SORT, inst, nullptr);

    ListView_SetImageList(e.pc.list, system_small_icons(), LVSIL_SMALL);
    e.device_images = load_strip(inst, L"ILIST1_BMP", RGB(255, 0, 255));
    ListView_SetImageList(e.dev.list, e.device_images, LVSIL_SMALL);
    e.arrows = load_strip(inst, L"ILIST4_BMP", RGB(255, 255, 255));
    e.font = make_caption_font();
    RECT client{};
    GetClientRect(e.hwnd, &client);
    add_columns(e.pc.list, client.right);
    add_columns(e.dev.list, client.right);
    e.pc_menu = load_popup(inst, L"CONTEXT1");
    e.dev_menu = load_popup(inst, L"CONTEXT2");
    add_gutter_tips(e, inst);
}

bool on_create(HWND w, const CREATESTRUCTW& cs) {
    const auto* params = static_cast<const CreateParams*>(cs.lpCreateParams);
    auto state = std::make_shared<ExplorerState>();
    state->host = params->host;
    state->slot = params->slot;
    state->hwnd = w;
    SetWindowLongPtrW(w, GWLP_USERDATA, LONG_PTR(new StatePtr(state)));
    ExplorerState& e = *state;
    SetTimer(w, kProgressTimer, kProgressMs, nullptr);
    create_controls(e, params->host->instance);
    fill_pc_pane(e.pc, e.key);
    fill_device_pane(e);
    DragAcceptFiles(w, TRUE);
    return true;
}

void on_destroy(ExplorerState& e) {
    e.destroyed = true;
    DragAcceptFiles(e.hwnd, FALSE);
    KillTimer(e.hwnd, kProgressTimer);
    forget_jobs(e);
    ListView_SetImageList(e.pc.list, nullptr, LVSIL_SMALL);
    ListView_SetImageList(e.dev.list, nullptr, LVSIL_SMALL);
    if (e.device_images) ImageList_Destroy(e.device_images);
    if (e.arrows) ImageList_Destroy(e.arrows);
    e.font.reset();
    if (e.pc_menu) DestroyMenu(e.pc_menu);
    if (e.dev_menu) DestroyMenu(e.dev_menu);
    auto& prefs = e.session().windows[e.slot];
    if (prefs.explorer_window == e.hwnd) prefs.explorer_window = nullptr;
}

void on_size(ExplorerState& e, int W, int H) {
    const int half = W / 2;
    auto place = [](HWND c, int x, int y, int w, int h) {
        SetWindowPos(c, nullptr, x, y, w, h, SWP_NOZORDER | SWP_SHOWWINDOW);
    };
    place(e.pc.path_button, 0, 0, half - 114, kBarHeight);
    place(e.pc.up_button, half - 114, 0, 24, kBarHeight);
    place(e.pc.sort_button, half - 90, 0, 70, kBarHeight);
    place(e.pc.list, 0, kBarHeight, half - 20, H - kBarHeight);
    for (int i = 0; i < 6; ++i)
        place(e.gutter[i], half - 16, 2 + 36 * i, 32, 32);
    place(e.dev.path_button, half + 20, 0, half - 134, kBarHeight);
    place(e.dev.up_button, 2 * half - 114, 0, 24, kBarHeight);
    place(e.dev.sort_button, W - 90, 0, 70, kBarHeight);
    place(e.dev.list, half + 20, kBarHeight, half - 20, H - kBarHeight);
    set_column_widths(e.pc.list, W);
    set_column_widths(e.dev.list, W);
}

void on_draw_item(ExplorerState& e, const DRAWITEMSTRUCT& d) {
    switch (d.CtlID) {
    case IDM_EXPLORER_PC_PATH:
    case IDM_EXPLORER_DEVICE_PATH: {
        const Pane& pane = e.pane(d.CtlID == IDM_EXPLORER_DEVICE_PATH);
        draw_caption_button(d, e.font.get(), e.arrows,
                            path_button_caption(&e, pane, e.path_menu_open), false);
        break;
    }
    case IDM_EXPLORER_PC_SORT:
    case IDM_EXPLORER_DEVICE_SORT:
        draw_caption_button(d, e.font.get(), e.arrows,
                            e.sort_menu_open ? "Sort By" : sort_key_caption(e.key), true);
        break;
    }
}

void repaint(HWND button) {
    InvalidateRect(button, nullptr, TRUE);
    UpdateWindow(button);
}

void path_menu(ExplorerState& e, Pane& pane) {
    e.path_menu_open = e.menu_flag = true;
    repaint(pane.path_button);
    POINT at{0, kBarHeight};
    if (pane.device) {
        RECT r{};
        GetWindowRect(pane.path_button, &r);
        at = {r.left, r.top + kBarHeight};
    } else {
        ClientToScreen(e.hwnd, &at);
    }
    const int levels = run_path_menu(e.hwnd, pane, at);
    if (levels >= 0)
        SendMessageW(e.hwnd, (pane.device ? kDeviceLevelBase : kPcLevelBase) + UINT(levels) + 1, 0,
                     0);
    e.path_menu_open = e.menu_flag = false;
    if (!e.destroyed) repaint(pane.path_button);
}

void sort_menu(ExplorerState& e, Pane& pane) {
    e.sort_menu_open = e.menu_flag = true;
    repaint(pane.sort_button);
    HMENU menu = CreatePopupMenu();
    for (int k = 0; k < 4; ++k) {
        std::wstring text = orv::win::to_wide(sort_key_caption(SortKey(k)));
        if (SortKey(k) == e.key) text = L"* " + text;
        AppendMenuW(menu, MF_STRING, UINT_PTR(kSortFirst + k), text.c_str());
    }
    RECT client{};
    GetClientRect(e.hwnd, &client);
    POINT at{client.right <= 320 ? client.right : client.right / 2 - 20, kBarHeight};
    ClientToScreen(e.hwnd, &at);
    const int id = TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y,
                                  0, e.hwnd, nullptr);
    DestroyMenu(menu);
    if (id) PostMessageW(e.hwnd, UINT(id), 0, 0);
    e.sort_menu_open = e.menu_flag = false;
    repaint(pane.sort_button);
}

void set_sort_key(ExplorerState& e, SortKey key) {
    e.key = key;
    sort_pane(e.pc, key);
    sort_pane(e.dev, key);
    repaint(e.pc.sort_button);
    repaint(e.dev.sort_button);
}

void context_menu(ExplorerState& e, Pane& pane) {
    e.menu_flag = true;
    HMENU menu = pane.device ? e.dev_menu : e.pc_menu;
    if (!menu) return;
    const std::vector<int> sel = selected_indices(pane.list);
    if (sel.size() <= 1) {
        const PaneItem* first = sel.empty() ? nullptr : item_at(pane, sel[0]);
        const bool program = first && !first->folder && is_program_name(first->name);
        EnableMenuItem(menu, pane.device ? IDM_EXPLORER_DEVICE_RUN : IDM_EXPLORER_PC_RUN,
                       MF_BYCOMMAND | (program ? MF_ENABLED : MF_GRAYED));
    }
    POINT at{};
    GetCursorPos(&at);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, e.hwnd, nullptr);
}

LRESULT on_notify(ExplorerState& e, NMHDR& n) {
    if (n.idFrom != IDC_PC_PANE && n.idFrom != IDC_DEVICE_PANE) return 0;
    Pane& pane = e.pane(n.idFrom == IDC_DEVICE_PANE);
    switch (n.code) {
    case LVN_BEGINLABELEDITA:
    case LVN_BEGINLABELEDITW: {
        const auto& info = reinterpret_cast<NMLVDISPINFOW&>(n);
        const PaneItem* item = item_at(pane, info.item.iItem);
        return !item || item->drive >= 0; // drive items keep their names
    }
    case LVN_ENDLABELEDITA:
        return on_end_label_edit(e, pane, reinterpret_cast<NMLVDISPINFOA&>(n));
    case LVN_ENDLABELEDITW: {
        const auto& w = reinterpret_cast<NMLVDISPINFOW&>(n);
        NMLVDISPINFOA a{};
        a.hdr = w.hdr;
        a.item.iItem = w.item.iItem;
        std::string text = w.item.pszText ? orv::win::to_ansi(w.item.pszText) : std::string();
        a.item.pszText = w.item.pszText ? text.data() : nullptr;
        return on_end_label_edit(e, pane, a);
    }
    case LVN_KEYDOWN: {
        const WORD key = reinterpret_cast<NMLVKEYDOWN&>(n).wVKey;
        if (key == VK_DELETE)
            PostMessageW(e.hwnd, WM_COMMAND,
                         pane.device ? IDM_EXPLORER_DEVICE_DELETE : IDM_EXPLORER_PC_DELETE, 0);
        else if (key == VK_F5)
            PostMessageW(e.hwnd, WM_COMMAND, IDM_EXPLORER_REFRESH, 0);
        else if (key == VK_F2)
            PostMessageW(e.hwnd, WM_COMMAND,
                         pane.device ? IDM_EXPLORER_DEVICE_RENAME : IDM_EXPLORER_PC_RENAME, 0);
        else if (key == 'A' && GetKeyState(VK_CONTROL) < 0)
            ListView_SetItemState(pane.list, -1, LVIS_SELECTED, LVIS_SELECTED);
        return 0;
    }
    case NM_RETURN:
        // Enter opens the focused folder or drive as a double click does.
        if (ListView_GetSelectedCount(pane.list) == 1)
            enter_item(e, pane, ListView_GetNextItem(pane.list, -1, LVNI_SELECTED));
        return 0;
    case LVN_COLUMNCLICK: {
        // The columns Name, Size and Date sort as the sort menu's entries of those names.
        static const SortKey by_column[3] = {SortKey::name, SortKey::size, SortKey::date};
        const int column = reinterpret_cast<NMLISTVIEW&>(n).iSubItem;
        if (column >= 0 && column < 3) set_sort_key(e, by_column[column]);
        return 0;
    }
    case NM_SETFOCUS:
        e.device_active = pane.device;
        return 0;
    case NM_RCLICK:
        context_menu(e, pane);
        return 0;
    case NM_DBLCLK: {
        const bool ignored = e.menu_flag;
        e.menu_flag = false;
        if (!ignored) enter_item(e, pane, reinterpret_cast<NMITEMACTIVATE&>(n).iItem);
        return 0;
    }
    }
    return 0;
}

// Commands that need exactly one selected item beep otherwise.
bool one_selected(const Pane& pane) {
    if (ListView_GetSelectedCount(pane.list) == 1) return true;
    MessageBeep(0);
    return false;
}

void on_command(ExplorerState& e, int id) {
    // While a plan or a transfer runs the panes wait for it (menus and keys too).
    if (job_running(e)) return MessageBeep(0), void();
    switch (id) {
    case IDM_EXPLORER_TO_DEVICE:
        return copy_selection_to_device(e);
    case IDM_EXPLORER_TO_PC:
        return copy_selection_to_pc(e);
    case IDM_EXPLORER_PC_RENAME:
        return start_rename(e.pc);
    case IDM_EXPLORER_DEVICE_RENAME:
        return start_rename(e.dev);
    case IDM_EXPLORER_PC_OPEN:
        if (one_selected(e.pc)) open_item(e, e.pc);
        return;
    case IDM_EXPLORER_DEVICE_OPEN:
        if (one_selected(e.dev)) open_item(e, e.dev);
        return;
    case IDM_EXPLORER_PC_RUN:
        if (one_selected(e.pc)) run_item(e, e.pc);
        return;
    case IDM_EXPLORER_DEVICE_RUN:
        if (one_selected(e.dev)) run_item(e, e.dev);
        return;
    case IDM_EXPLORER_PC_DELETE:
        return delete_items(e, e.pc);
    case IDM_EXPLORER_DEVICE_DELETE:
        return delete_items(e, e.dev);
    case IDM_EXPLORER_PC_NEW_FOLDER:
        return new_pc_folder(e);
    case IDM_EXPLORER_DEVICE_NEW_FOLDER:
        return new_device_folder(e);
    case IDM_EXPLORER_PC_SELECT_ALL:
    case IDM_EXPLORER_PC_DESELECT_ALL:
        return select_files(e.pc, id == IDM_EXPLORER_PC_SELECT_ALL);
    case IDM_EXPLORER_DEVICE_SELECT_ALL:
    case IDM_EXPLORER_DEVICE_DESELECT_ALL:
        return select_files(e.dev, id == IDM_EXPLORER_DEVICE_SELECT_ALL);
    case IDM_EXPLORER_PC_UP:
        PostMessageW(e.hwnd, kPcLevelBase + 2, 0, 0);
        return;
    case IDM_EXPLORER_DEVICE_UP:
        PostMessageW(e.hwnd, kDeviceLevelBase + 2, 0, 0);
        return;
    case IDM_EXPLORER_PC_PATH:
    case IDM_EXPLORER_DEVICE_PATH:
        return path_menu(e, e.pane(id == IDM_EXPLORER_DEVICE_PATH));
    case IDM_EXPLORER_PC_SORT:
    case IDM_EXPLORER_DEVICE_SORT:
        return sort_menu(e, e.pane(id == IDM_EXPLORER_DEVICE_SORT));
    case IDM_EXPLORER_REFRESH:
    case IDM_EXPLORER_GUTTER_REFRESH:
        refill(e, e.pc);
        refill(e, e.dev);
        return;
    case IDM_EXPLORER_GUTTER_DEVICE_INFO:
        show_device_info(e.host->instance, e.hwnd, e.session(), e.slot);
        return;
    case IDM_EXPLORER_GUTTER_DELETE:
        return delete_items(e, e.pane(e.device_active));
    case IDM_EXPLORER_GUTTER_HELP:
        if (e.host->owner) PostMessageW(e.host->owner, WM_COMMAND, IDM_HELP, 0);
        return;
    }
}

void on_drop_files(ExplorerState& e, HDROP drop) {
    std::vector<std::string> paths;
    const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < n; ++i) {
        const UINT len = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(len + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), len + 1);
        path.resize(len);
        paths.push_back(orv::win::to_ansi(path));
    }
    DragFinish(drop);
    copy_to_device(e, paths);
}

LRESULT handle(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CREATE) return on_create(w, *reinterpret_cast<CREATESTRUCTW*>(lp)) ? 0 : -1;
    if (msg == WM_NCDESTROY) {
        delete reinterpret_cast<StatePtr*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        SetWindowLongPtrW(w, GWLP_USERDATA, 0);
        return DefWindowProcW(w, msg, wp, lp);
    }
    const StatePtr keep = state_of(w); // held across any modal loop a handler opens
    if (!keep) return DefWindowProcW(w, msg, wp, lp);
    ExplorerState& e = *keep;
    if (msg >= kPcLevelBase + 2 && msg < kDeviceLevelBase) {
        go_up(e, e.pc, int(msg - kPcLevelBase) - 1);
        return 0;
    }
    if (msg >= kDeviceLevelBase + 2 && msg <= kDeviceLevelLast) {
        go_up(e, e.dev, int(msg - kDeviceLevelBase) - 1);
        return 0;
    }
    if (msg >= kSortFirst && msg <= kSortLast) {
        set_sort_key(e, SortKey(msg - kSortFirst));
        return 0;
    }
    switch (msg) {
    case WM_DESTROY:
        on_destroy(e);
        return 0;
    case WM_SIZE:
        on_size(e, LOWORD(lp), HIWORD(lp));
        return 0;
    case WM_DRAWITEM:
        on_draw_item(e, *reinterpret_cast<DRAWITEMSTRUCT*>(lp));
        return TRUE;
    case WM_NOTIFY:
        return on_notify(e, *reinterpret_cast<NMHDR*>(lp));
    case WM_COMMAND:
        on_command(e, LOWORD(wp));
        return 0;
    case WM_TIMER:
        if (wp == kProgressTimer) update_progress(e);
        return 0;
    case WM_DROPFILES:
        on_drop_files(e, reinterpret_cast<HDROP>(wp));
        return 0;
    case orv::app::kMsgJobDone:
        on_job_done(e, uint32_t(lp));
        return 0;
    case orv::app::kMsgPeerGone:
        on_peer_gone(e);
        return 0;
    }
    return DefWindowProcW(w, msg, wp, lp);
}

LRESULT CALLBACK explorer_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    return orv::win::no_throw("explorer window", LRESULT(0),
                              [&] { return handle(w, msg, wp, lp); });
}

} // namespace

bool register_explorer_class(ExplorerHost& host) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = explorer_proc;
    wc.hInstance = host.instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.hIcon = LoadIconW(host.instance, MAKEINTRESOURCEW(IDI_ORV_VIEW));
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
}

HWND show_explorer(ExplorerHost& host, uint32_t slot) {
    auto& prefs = host.session->windows[slot % orv::session::kSlotCount];
    if (HWND w = prefs.explorer_window; w && IsWindow(w)) {
        if (IsIconic(w)) ShowWindow(w, SW_RESTORE);
        SetForegroundWindow(w);
        return w;
    }
    const std::string device(host.session->slots.record(slot).device_name());
    const std::wstring title = L"ORV File Explorer - " + orv::win::to_wide(device);
    CreateParams params{&host, slot};
    HWND w = CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, host.owner,
                             nullptr, host.instance, &params);
    prefs.explorer_window = w;
    return w;
}

std::wstring load_text(HINSTANCE instance, UINT id) {
    const wchar_t* text = nullptr;
    const int n = LoadStringW(instance, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 ? std::wstring(text, size_t(n)) : std::wstring();
}

std::wstring format_text(HINSTANCE instance, UINT id, const std::vector<std::wstring>& fields) {
    const std::wstring f = load_text(instance, id);
    std::wstring out;
    size_t next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != L'%' || i + 1 >= f.size()) {
            out += f[i];
            continue;
        }
        size_t j = i + 1;
        size_t width = 0;
        if (f[j] == L'0' && j + 2 < f.size()) {
            width = size_t(f[j + 1] - L'0');
            j += 2;
        }
        std::wstring value = next < fields.size() ? fields[next++] : std::wstring();
        if (value.size() < width) value.insert(0, width - value.size(), L'0');
        out += value;
        i = j; // past the conversion letter
    }
    return out;
}

int message(ExplorerState& e, UINT text_id, const std::vector<std::wstring>& fields,
            UINT caption_id, UINT flags) {
    const std::wstring text = format_text(e.host->instance, text_id, fields);
    const std::wstring caption = load_text(e.host->instance, caption_id);
    return MessageBoxW(e.hwnd, text.c_str(), caption.c_str(), flags);
}

} // namespace orv::explorer
