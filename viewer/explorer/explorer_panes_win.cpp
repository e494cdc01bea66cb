// The explorer's panes: columns, filling from the PC's file system or a device listing, sorting,
// selection, navigation, the path menus and the owner-drawn caption buttons; and the device
// requests the panes and actions share. GUI thread only.
//
// Paths are ANSI texts (the link's and the transfer job's form); the lists show them converted.
#include "viewer/explorer/explorer_state_win.h"

#include <shellapi.h>

#include "client/local_file_ops.h"
#include "client/transfer_channel.h"
#include "client/transfer_job.h"
#include "client/transfer_plan.h"
#include "client/transfer_progress.h"
#include "link/requests.h"
#include "viewer/explorer/explorer_paths.h"
#include "win/list_view.h"
#include "win/text.h"

namespace orv::explorer {
namespace {

uint64_t filetime(const FILETIME& t) {
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int pc_icon(const std::string& path, bool folder) {
    SHFILEINFOA info{};
    const DWORD attributes = folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    SHGetFileInfoA(path.c_str(), attributes, &info, sizeof info,
                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    return info.iIcon;
}

void insert_item(Pane& pane, size_t index, int icon, int at) {
    const PaneItem& item = pane.items[index];
    const std::wstring name = orv::win::to_wide(item.name);
    LVITEMW lv{};
    lv.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    lv.iItem = at;
    lv.pszText = const_cast<wchar_t*>(name.c_str());
    lv.lParam = LPARAM(index);
    lv.iImage = icon;
    const int row = int(SendMessageW(pane.list, LVM_INSERTITEMW, 0, LPARAM(&lv)));
    if (row < 0 || item.folder || item.drive >= 0) return;
    std::wstring size = orv::win::to_wide(size_text(item.size));
    std::wstring date = orv::win::to_wide(date_text(item.write_time));
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = size.data();
    SendMessageW(pane.list, LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&sub));
    sub.iSubItem = 2;
    sub.pszText = date.data();
    SendMessageW(pane.list, LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&sub));
}

struct SortContext {
    const std::vector<PaneItem>* items;
    SortKey key;
};

int CALLBACK compare_rows(LPARAM a, LPARAM b, LPARAM context) {
    const auto& c = *reinterpret_cast<const SortContext*>(context);
    return compare_items((*c.items)[size_t(a)], (*c.items)[size_t(b)], c.key);
}

// Redrawing off and the wait cursor on for the time of a fill.
class FillScope {
  public:
    explicit FillScope(HWND list)
        : list_(list), cursor_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {
        SendMessageW(list_, WM_SETREDRAW, FALSE, 0);
        SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
    }
    ~FillScope() {
        SendMessageW(list_, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list_, nullptr, TRUE);
        SetCursor(cursor_);
    }
    FillScope(const FillScope&) = delete;
    FillScope& operator=(const FillScope&) = delete;

  private:
    HWND list_;
    HCURSOR cursor_;
};

void add_drives(Pane& pane) {
    const DWORD mask = GetLogicalDrives();
    for (int d = 0; d < 26; ++d) {
        if (!(mask & (1u << d))) continue;
        PaneItem item;
        item.name = drive_root(d);
        item.drive = d;
        pane.items.push_back(item);
        insert_item(pane, pane.items.size() - 1, pc_icon(item.name, true), INT_MAX);
    }
}

// Folders first, then (unless folders only) files; folders whose name starts with '.' are not
// shown. False when the folder cannot be searched.
bool add_folder_entries(Pane& pane) {
    const std::string pattern = join_path(pane.path, "*.*");
    WIN32_FIND_DATAA f{};
    HANDLE find = FindFirstFileA(pattern.c_str(), &f);
    if (find == INVALID_HANDLE_VALUE) return false;
    std::vector<PaneItem> files;
    do {
        PaneItem item;
        item.name = f.cFileName;
        item.folder = (f.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (item.folder && item.name[0] == '.') continue;
        item.write_time = filetime(f.ftLastWriteTime);
        if (item.folder) {
            pane.items.push_back(item);
        } else if (!pane.folders_only) {
            item.size = (uint64_t(f.nFileSizeHigh) << 32) | f.nFileSizeLow;
            files.push_back(item);
        }
    } while (FindNextFileA(find, &f));
    FindClose(find);
    pane.items.insert(pane.items.end(), files.begin(), files.end());
    for (size_t i = 0; i < pane.items.size(); ++i)
        insert_item(pane, i,
                    pc_icon(join_path(pane.path, pane.items[i].name), pane.items[i].folder),
                    INT_MAX);
    return true;
}

} // namespace

HIMAGELIST system_small_icons() {
    char dir[MAX_PATH] = {};
    GetSystemDirectoryA(dir, MAX_PATH);
    const std::string probe = std::string(dir) + "\\winsock.dll";
    SHFILEINFOA info{};
    // By attributes: the list is the same whether or not that file exists on this PC.
    return reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoA(probe.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES));
}

void add_columns(HWND list, int width) {
    static const wchar_t* kNames[3] = {L"Name", L"Size", L"Date"};
    for (int i = 0; i < 3; ++i)
        orv::win::add_column(list, i, kNames[i], 50);
    set_column_widths(list, width);
}

void set_column_widths(HWND list, int width) {
    const int w = width - 40;
    ListView_SetColumnWidth(list, 0, w / 4 + 26);
    ListView_SetColumnWidth(list, 1, w / 8 - 22);
    ListView_SetColumnWidth(list, 2, w / 8 - 9);
}

void fill_pc_pane(Pane& pane, SortKey key) {
    FillScope scope(pane.list);
    pane.items.clear();
    if (pane.path.empty())
        add_drives(pane);
    else if (!add_folder_entries(pane))
        return; // a folder that cannot be searched leaves the pane empty
    sort_pane(pane, key);
}

void fill_device_pane(ExplorerState& e) {
    if (e.listing) e.listing->cancel(); // replaced: its listing is not shown
    auto job = std::make_shared<ListingTask>(e.hwnd, e.dev.path);
    if (orv::session::submit_job(e.session(), e.slot, job)) {
        e.listing = std::move(job);
        return;
    }
    e.listing.reset();
    FillScope scope(e.dev.list);
    e.dev.items.clear();
}

bool on_listing_done(ExplorerState& e, uint32_t id) {
    if (!e.listing || e.listing->id() != id) return false;
    const std::shared_ptr<ListingTask> job = std::move(e.listing);
    Pane& pane = e.dev;
    FillScope scope(pane.list);
    pane.items.clear();
    if (!job->listed || job->path() != pane.path) return true;
    for (const orv::link::DirEntry& d : job->entries) {
        PaneItem item = pane_item(d);
        if (item.folder && !item.name.empty() && item.name[0] == '.') continue;
        pane.items.push_back(item);
        insert_item(pane, pane.items.size() - 1, item.folder ? 0 : 1, INT_MAX);
    }
    sort_pane(pane, e.key);
    return true;
}

void sort_pane(Pane& pane, SortKey key) {
    SortContext context{&pane.items, key};
    SendMessageW(pane.list, LVM_SORTITEMS, WPARAM(&context), LPARAM(compare_rows));
}

const PaneItem* item_at(const Pane& pane, int index) {
    if (index < 0) return nullptr;
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = index;
    if (!SendMessageW(pane.list, LVM_GETITEMW, 0, LPARAM(&lv))) return nullptr;
    const size_t i = size_t(lv.lParam);
    return i < pane.items.size() ? &pane.items[i] : nullptr;
}

std::vector<int> selected_indices(HWND list) {
    std::vector<int> out;
    for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list, i, LVNI_SELECTED))
        out.push_back(i);
    return out;
}

void select_files(Pane& pane, bool select) {
    const int n = ListView_GetItemCount(pane.list);
    for (int i = 0; i < n; ++i) {
        const PaneItem* item = item_at(pane, i);
        if (!select) {
            ListView_SetItemState(pane.list, i, 0, LVIS_SELECTED);
        } else if (item && !item->folder && item->drive < 0) {
            ListView_SetItemState(pane.list, i, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
}

void refill(ExplorerState& e, Pane& pane) {
    if (pane.device)
        fill_device_pane(e);
    else
        fill_pc_pane(pane, e.key);
    InvalidateRect(pane.path_button, nullptr, TRUE);
}

void enter_item(ExplorerState& e, Pane& pane, int index) {
    const PaneItem* item = item_at(pane, index);
    if (!item) return;
    if (!item->folder && item->drive < 0) {
        PostMessageW(e.hwnd, WM_COMMAND,
                     pane.device ? 40060 /* device Open */ : 40054 /* PC Open */, 0);
        return;
    }
    const std::string next =
        item->drive >= 0 ? drive_root(item->drive) : join_path(pane.path, item->name);
    if (next.size() > kMaxPcPath) {
        MessageBeep(0);
        return;
    }
    pane.path = next;
    refill(e, pane);
}

void go_up(ExplorerState& e, Pane& pane, int levels) {
    pane.path = pane.device ? device_up(pane.path, levels) : pc_up(pane.path, levels);
    refill(e, pane);
}

int run_path_menu(HWND owner, const Pane& pane, POINT screen) {
    const std::vector<PathMenuEntry> entries =
        pane.device ? device_path_menu(pane.path) : pc_path_menu(pane.path);
    HMENU menu = CreatePopupMenu();
    for (const PathMenuEntry& entry : entries)
        AppendMenuW(menu, MF_STRING, UINT_PTR(entry.levels_up + 1),
                    orv::win::to_wide(entry.text).c_str());
    const int id = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD | TPM_NONOTIFY, screen.x,
                                  screen.y, 0, owner, nullptr);
    DestroyMenu(menu);
    return id - 1;
}

orv::win::Font make_caption_font() {
    return orv::win::Font(
        CreateFontW(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
}

void draw_caption_button(const DRAWITEMSTRUCT& d, HFONT font, HIMAGELIST arrows,
                         const std::string& caption, bool right_aligned) {
    HDC dc = d.hDC;
    RECT r = d.rcItem;
    FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
    const std::wstring text = orv::win::to_wide(caption);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &extent);
    const int arrow = 16;
    int x = right_aligned ? r.right - 2 - arrow - extent.cx : r.left + 2;
    if (x < r.left + 2) x = r.left + 2;
    RECT text_box{x, r.top, r.right - arrow, r.bottom};
    DrawTextW(dc, text.c_str(), int(text.size()), &text_box,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    const int ax = std::min<int>(x + extent.cx, r.right - arrow);
    if (arrows)
        ImageList_Draw(arrows, 0, dc, ax, r.top + (r.bottom - r.top - 16) / 2, ILD_TRANSPARENT);
    if (d.itemState & ODS_SELECTED)
        FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    SelectObject(dc, old);
}

std::string path_button_caption(const ExplorerState*, const Pane& pane, bool menu_open) {
    return menu_open ? "Show" : path_caption(pane.path, pane.device);
}

void send_device_text(ExplorerState& e, uint8_t code, const std::string& path) {
    std::array<uint8_t, orv::link::kMaxTextRequestSize> msg;
    const size_t n = orv::link::encode_text_request(code, path, msg);
    if (n) e.session().links[e.slot].send_message(msg.data(), n);
}

} // namespace orv::explorer
