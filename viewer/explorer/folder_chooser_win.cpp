// The "Select Directory" dialog: the PC pane's folders in a dialog, entered by a single click
// and left through the path button's menu. It edits the caller's path in place, so the caller
// has the folder shown last whichever button ended the dialog. GUI thread only.
#include "viewer/explorer/explorer_state_win.h"

#include "viewer/explorer/explorer_paths.h"
#include "viewer/res/resource_ids.h"
#include "win/guard.h"
#include "win/placement.h"

namespace orv::explorer {
namespace {

struct Chooser {
    Pane pane;
    std::string* path = nullptr;
    orv::win::Font font;
    HIMAGELIST arrows = nullptr;
    bool menu_open = false;
    HINSTANCE instance = nullptr;
};

void show(Chooser& c, HWND d) {
    fill_pc_pane(c.pane, SortKey::name);
    *c.path = c.pane.path;
    InvalidateRect(GetDlgItem(d, IDC_CHOOSER_PATH), nullptr, TRUE);
}

void init(HWND d, Chooser& c) {
    orv::win::centre_over_owner(d);
    c.pane.list = GetDlgItem(d, IDC_CHOOSER_LIST);
    c.pane.path_button = GetDlgItem(d, IDC_CHOOSER_PATH);
    c.pane.folders_only = true;
    c.pane.path = *c.path;
    ListView_SetExtendedListViewStyle(c.pane.list, LVS_EX_FULLROWSELECT);
    RECT list{};
    GetClientRect(c.pane.list, &list);
    add_columns(c.pane.list, 0);
    ListView_SetColumnWidth(c.pane.list, 0, list.right - 4);
    ListView_SetColumnWidth(c.pane.list, 1, 1);
    ListView_SetColumnWidth(c.pane.list, 2, 1);
    ListView_SetImageList(c.pane.list, system_small_icons(), LVSIL_SMALL);
    c.font = make_caption_font();
    c.arrows = ImageList_LoadImageW(c.instance, L"ILIST4_BMP", 16, 0, RGB(255, 255, 255),
                                    IMAGE_BITMAP, LR_CREATEDIBSECTION);
    fill_pc_pane(c.pane, SortKey::name);
}

void path_menu(HWND d, Chooser& c) {
    c.menu_open = true;
    InvalidateRect(c.pane.path_button, nullptr, TRUE);
    UpdateWindow(c.pane.path_button);
    RECT r{};
    GetWindowRect(c.pane.path_button, &r);
    const int levels = run_path_menu(d, c.pane, POINT{r.left, r.bottom});
    c.menu_open = false;
    if (levels > 0) c.pane.path = pc_up(c.pane.path, levels);
    show(c, d);
}

void finish(HWND d, Chooser& c, INT_PTR result) {
    ListView_SetImageList(c.pane.list, nullptr, LVSIL_SMALL);
    if (c.arrows) ImageList_Destroy(c.arrows);
    c.font.reset();
    c.arrows = nullptr;
    EndDialog(d, result);
}

INT_PTR handle(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    auto* c = reinterpret_cast<Chooser*>(GetWindowLongPtrW(d, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(d, DWLP_USER, lp);
        init(d, *reinterpret_cast<Chooser*>(lp));
        return TRUE;
    case WM_DRAWITEM: {
        const auto& di = *reinterpret_cast<DRAWITEMSTRUCT*>(lp);
        if (c && di.CtlID == IDC_CHOOSER_PATH)
            draw_caption_button(di, c->font.get(), c->arrows,
                                c->menu_open ? "Show" : path_caption(c->pane.path, false), false);
        return TRUE;
    }
    case WM_NOTIFY: {
        const auto& n = *reinterpret_cast<NMHDR*>(lp);
        if (c && n.idFrom == IDC_CHOOSER_LIST && n.code == NM_CLICK) {
            const PaneItem* item =
                item_at(c->pane, reinterpret_cast<const NMITEMACTIVATE&>(n).iItem);
            if (item) {
                const std::string next = item->drive >= 0 ? drive_root(item->drive)
                                                          : join_path(c->pane.path, item->name);
                if (next.size() <= kMaxPcPath) {
                    c->pane.path = next;
                    show(*c, d);
                }
            }
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (!c) return FALSE;
        switch (LOWORD(wp)) {
        case IDC_CHOOSER_PATH:
            path_menu(d, *c);
            return TRUE;
        case IDOK:
        case IDCANCEL:
            finish(d, *c, LOWORD(wp) == IDOK ? 1 : 2);
            return TRUE;
        }
        return FALSE;
    }
    return FALSE;
}

INT_PTR CALLBACK chooser_proc(HWND d, UINT msg, WPARAM wp, LPARAM lp) {
    return orv::win::no_throw("folder chooser", INT_PTR(FALSE),
                              [&] { return handle(d, msg, wp, lp); });
}

} // namespace

bool choose_folder(HINSTANCE instance, HWND owner, std::string& path) {
    Chooser c;
    c.instance = instance;
    c.path = &path;
    // A path the chooser cannot show starts it at the drive list.
    if (!path.empty() && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) path.clear();
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SELECT_DIRECTORY), owner, chooser_proc,
                           LPARAM(&c)) == 1;
}

} // namespace orv::explorer
