// orv_flows_probe.exe: the connection-flow test's eyes inside the viewer's Wine prefix. It finds
// the viewer's dialogs by title and reads what X cannot: list rows, where a row or a button is on
// the screen (so the test clicks there with real X input), check boxes, message boxes and the
// titles of the open device windows. A list view keeps its items in the viewer's memory, so rows
// are read through a buffer placed in that process.
//
//   rows TITLE            list 1020 of dialog TITLE: "text<TAB>second column<TAB>0|1 selected"
//   rowpoint TITLE ROW    screen point at the middle of a row's first column: "x y"
//   point TITLE ID        screen point at the middle of control ID: "x y"
//   check TITLE ID        "checked masked": a check box's state and whether edit 1001 masks
//   message CAPTION       the visible texts of a message box with that caption (exit 1: none)
//   titles                the titles of the visible device windows, one a line
//   rect TITLE            the picture area of the device window TITLE on the screen: "x y w h"
//   park                  moves the device windows to the screen's right, clear of the manager
//   command ID            posts WM_COMMAND ID to the connection manager
//   window TITLE          the dialog's window handle, to tell one dialog from the next: "h"
//   textlength TITLE ID   the length of control ID's text (asked of the viewer): "n"
//   answers               the connection manager answers a message within 5 s
// TITLE "@connecting" is the connecting dialog, which has no title: the visible dialog of the
// viewer that holds the status line 1014.
// Exit code 1 when the window asked for does not exist.
#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testing/probe/probe_win.h"

namespace {

using namespace orv::probe;

constexpr int kListId = 1020;
constexpr int kPasswordEdit = 1001;

void print(const wchar_t* s) {
    std::fputs(utf8(s).c_str(), stdout);
}

constexpr int kStatusText = 1014;

BOOL CALLBACK find_connecting(HWND w, LPARAM found) {
    wchar_t cls[32] = {};
    GetClassNameW(w, cls, 32);
    if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(w) && GetDlgItem(w, kStatusText) &&
        GetWindowTextLengthW(w) == 0) {
        *reinterpret_cast<HWND*>(found) = w;
        return FALSE;
    }
    return TRUE;
}

HWND visible_window(const char* title) {
    if (std::strcmp(title, "@connecting") == 0) {
        HWND found = nullptr;
        EnumWindows(find_connecting, LPARAM(&found));
        return found;
    }
    HWND w = FindWindowW(nullptr, wide(title).c_str());
    return w && IsWindowVisible(w) ? w : nullptr;
}

int rows(const char* title) {
    HWND d = visible_window(title);
    HWND list = d ? GetDlgItem(d, kListId) : nullptr;
    if (!list) return 1;
    RemoteBuffer r(list);
    if (!r.ok()) return 1;
    const int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const bool selected = SendMessageW(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED) != 0;
        print((list_cell(list, r, i, 0) + L"\t" + list_cell(list, r, i, 1) + L"\t" +
               (selected ? L"1" : L"0") + L"\n")
                  .c_str());
    }
    return 0;
}

int row_point(const char* title, int row) {
    HWND d = visible_window(title);
    HWND list = d ? GetDlgItem(d, kListId) : nullptr;
    if (!list) return 1;
    RemoteBuffer r(list);
    RECT rc{};
    if (!list_row_rect(list, r, row, rc)) return 1;
    print_centre(list, rc);
    return 0;
}

int control_point(const char* title, int id) {
    HWND d = visible_window(title);
    HWND c = d ? GetDlgItem(d, id) : nullptr;
    if (!c) return 1;
    RECT rc{};
    GetWindowRect(c, &rc);
    std::printf("%ld %ld\n", (rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    return 0;
}

int check_state(const char* title, int id) {
    HWND d = visible_window(title);
    if (!d || !GetDlgItem(d, id)) return 1;
    const bool checked = SendDlgItemMessageW(d, id, BM_GETCHECK, 0, 0) == BST_CHECKED;
    const bool masked = SendDlgItemMessageW(d, kPasswordEdit, EM_GETPASSWORDCHAR, 0, 0) != 0;
    std::printf("%d %d\n", checked ? 1 : 0, masked ? 1 : 0);
    return 0;
}

BOOL CALLBACK print_static(HWND child, LPARAM found) {
    wchar_t cls[32] = {}, text[512] = {};
    GetClassNameW(child, cls, 32);
    if (_wcsicmp(cls, L"Static") == 0 && IsWindowVisible(child) &&
        GetWindowTextW(child, text, 512) > 0) {
        print(text);
        std::fputs("\n", stdout);
        *reinterpret_cast<bool*>(found) = true;
    }
    return TRUE;
}

int message(const char* caption) {
    HWND d = visible_window(caption);
    if (!d) return 1;
    bool found = false;
    EnumChildWindows(d, print_static, LPARAM(&found));
    return found ? 0 : 1;
}

BOOL CALLBACK print_device_title(HWND w, LPARAM) {
    wchar_t cls[32] = {}, text[512] = {};
    GetClassNameW(w, cls, 32);
    if (wcscmp(cls, L"ORVCLASS") == 0 && IsWindowVisible(w)) {
        GetWindowTextW(w, text, 512);
        print(text);
        std::fputs("\n", stdout);
    }
    return TRUE;
}

int picture_rect(const char* title) {
    HWND w = FindWindowW(L"ORVCLASS", wide(title).c_str());
    if (!w) return 1;
    const Picture p = device_picture(w);
    std::printf("%ld %ld %ld %ld\n", p.x, p.y, p.width, p.height);
    return 0;
}

BOOL CALLBACK park_window(HWND w, LPARAM at) {
    wchar_t cls[32] = {};
    GetClassNameW(w, cls, 32);
    if (wcscmp(cls, L"ORVCLASS") == 0 && IsWindowVisible(w)) {
        int& k = *reinterpret_cast<int*>(at);
        SetWindowPos(w, nullptr, 640, 10 + 40 * k++, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

int text_length(const char* title, int id) {
    HWND d = visible_window(title);
    HWND c = d ? GetDlgItem(d, id) : nullptr;
    DWORD_PTR n = 0;
    if (!c || !SendMessageTimeoutW(c, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &n)) return 1;
    std::printf("%u\n", unsigned(n));
    return 0;
}

int answers() {
    HWND m = FindWindowW(L"ORVCONNECTIONS", nullptr);
    DWORD_PTR r = 0;
    return m && SendMessageTimeoutW(m, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &r) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* what = argv[1];
    if (std::strcmp(what, "rows") == 0 && argc > 2) return rows(argv[2]);
    if (std::strcmp(what, "rowpoint") == 0 && argc > 3) return row_point(argv[2], atoi(argv[3]));
    if (std::strcmp(what, "point") == 0 && argc > 3) return control_point(argv[2], atoi(argv[3]));
    if (std::strcmp(what, "check") == 0 && argc > 3) return check_state(argv[2], atoi(argv[3]));
    if (std::strcmp(what, "message") == 0 && argc > 2) return message(argv[2]);
    if (std::strcmp(what, "park") == 0) {
        int k = 0;
        return EnumWindows(park_window, LPARAM(&k)) ? 0 : 1;
    }
    if (std::strcmp(what, "rect") == 0 && argc > 2) return picture_rect(argv[2]);
    if (std::strcmp(what, "titles") == 0) return EnumWindows(print_device_title, 0) ? 0 : 1;
    if (std::strcmp(what, "window") == 0 && argc > 2) {
        HWND d = visible_window(argv[2]);
        if (!d) return 1;
        std::printf("%llx\n", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(d)));
        return 0;
    }
    if (std::strcmp(what, "textlength") == 0 && argc > 3)
        return text_length(argv[2], atoi(argv[3]));
    if (std::strcmp(what, "answers") == 0) return answers();
    if (std::strcmp(what, "command") == 0 && argc > 2) {
        HWND m = FindWindowW(L"ORVCONNECTIONS", nullptr);
        return m && PostMessageW(m, WM_COMMAND, WPARAM(atoi(argv[2])), 0) ? 0 : 1;
    }
    return 2;
}
