// orv_tools_probe.exe: the device-tools end-to-end run's hands inside a Wine prefix, for what X
// alone cannot read. In the viewer's prefix it reads the open dialogs; in the device's prefix it
// reports and changes which window is in front.
//
//   texts TITLE          every child control of the dialog titled TITLE: "ID<TAB>text" lines
//   items                the Process Info list: "process<TAB>window<TAB>pid" lines in list order
//   item-point N         screen point in the middle of list item N: "x y"
//   control-point TITLE ID   screen point in the middle of control ID of dialog TITLE: "x y"
//   post TITLE ID        posts WM_COMMAND ID to dialog TITLE
//   foreground           the title of the window in front
//   front TITLE          brings the top-level window titled TITLE to the front
// Exit code 1 when the window asked for does not exist.
//
// The list view lives in the viewer's process, so its item texts and rectangles are asked for
// through a buffer allocated in that process.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/probe/probe_win.h"

namespace {

using namespace orv::probe;

constexpr int kProcessList = 2320; // IDC_PROCESS_LIST

HWND dialog(const wchar_t* title) {
    return FindWindowW(L"#32770", title);
}

HWND process_list() {
    HWND d = dialog(L"Process Info");
    return d ? GetDlgItem(d, kProcessList) : nullptr;
}

int items() {
    HWND list = process_list();
    if (!list) return 1;
    RemoteBuffer b(list);
    if (!b.ok()) return 1;
    const int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        std::printf("%s\t%s\t%s\n", utf8(list_cell(list, b, i, 0)).c_str(),
                    utf8(list_cell(list, b, i, 2)).c_str(), utf8(list_cell(list, b, i, 1)).c_str());
    return 0;
}

int item_point(int index) {
    HWND list = process_list();
    if (!list) return 1;
    RemoteBuffer b(list);
    RECT r{};
    if (!list_row_rect(list, b, index, r)) return 1;
    print_centre(list, r);
    return 0;
}

int texts(const wchar_t* title) {
    HWND d = dialog(title);
    if (!d) return 1;
    for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[512] = {};
        GetWindowTextW(c, text, 511);
        std::printf("%d\t%s\n", GetDlgCtrlID(c), utf8(text).c_str());
    }
    return 0;
}

int control_point(const wchar_t* title, int id) {
    HWND d = dialog(title);
    HWND c = d ? GetDlgItem(d, id) : nullptr;
    if (!c) return 1;
    RECT r{};
    GetClientRect(c, &r);
    print_centre(c, r);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    const std::wstring verb = argv[1];
    if (verb == L"items") return items();
    if (verb == L"item-point" && argc > 2) return item_point(_wtoi(argv[2]));
    if (verb == L"texts" && argc > 2) return texts(argv[2]);
    if (verb == L"control-point" && argc > 3) return control_point(argv[2], _wtoi(argv[3]));
    if (verb == L"post" && argc > 3) {
        HWND d = dialog(argv[2]);
        if (!d) return 1;
        PostMessageW(d, WM_COMMAND, WPARAM(_wtoi(argv[3])), 0);
        return 0;
    }
    if (verb == L"foreground") {
        wchar_t text[256] = {};
        HWND w = GetForegroundWindow();
        if (!w) return 1;
        GetWindowTextW(w, text, 255);
        std::printf("%s\n", utf8(text).c_str());
        return 0;
    }
    if (verb == L"front" && argc > 2) {
        HWND w = FindWindowW(nullptr, argv[2]);
        if (!w) return 1;
        SetForegroundWindow(w);
        return 0;
    }
    return 2;
}
