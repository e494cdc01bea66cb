// orv_explorer_probe.exe: the explorer end-to-end driver's hands inside the viewer's Wine prefix.
// It reads the explorer's panes from the viewer's process (list view messages with their records
// placed in that process's memory) and reaches what X input cannot aim at by itself.
//
//   items pc|dev|chooser       one line per row: name, size text, date text, 1 when selected
//   point pc|dev|chooser NAME  screen point of the row's name: "x y"
//   control ID                 screen point at the centre of the explorer's child control ID
//   header pc|dev N            screen point of the pane's column header N: "x y"
//   select pc|dev [NAME...]    selects exactly the named rows (none: clears the selection)
//   post MSG [WPARAM]          posts a message to the explorer window
//   device-command ID [TEXT]   posts WM_COMMAND ID to the device window (the one whose title
//                              holds TEXT)
//   manager-command ID         posts WM_COMMAND ID to the connection manager
//   dialog TITLE               exit 0 when a window of the viewer titled TITLE is shown; prints
//                              its static and edit texts, one per line
//   click TITLE ID             presses button ID of the window titled TITLE
//   dlgpoint TITLE ID          screen point at the centre of control ID of the window titled TITLE
//   count                      "explorers dialogs": visible explorer windows and dialogs
//   answer TARGET [MSG [WPARAM [LPARAM]]]
//                              sends MSG (WM_NULL when left out) to TARGET and prints how long the
//                              window took to answer, in milliseconds ("timeout" after 10 s).
//                              TARGET: manager, explorer, or device:TEXT (the device window whose
//                              title holds TEXT)
//   click-in TARGET X Y        sends a left click at client point X Y to TARGET; prints the time
//                              both button messages took to be answered, in milliseconds
// Exit code 1 when the window asked for does not exist.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/probe/probe_win.h"

namespace {

using namespace orv::probe;

HWND explorer() {
    return FindWindowW(L"ORVBROWSER", nullptr);
}

HWND window_titled(const char* title);

// The explorer's PC ("pc") or device ("dev") pane, or the folder chooser's list ("chooser").
HWND pane(const char* side) {
    if (std::strcmp(side, "chooser") == 0) {
        HWND d = window_titled("Select Directory");
        return d ? GetDlgItem(d, 1020) : nullptr;
    }
    HWND e = explorer();
    return e ? GetDlgItem(e, std::strcmp(side, "dev") == 0 ? 1021 : 1020) : nullptr;
}

int find_row(HWND list, RemoteBuffer& r, const std::wstring& name) {
    const int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (list_cell(list, r, i, 0) == name) return i;
    return -1;
}

void set_state(HWND list, RemoteBuffer& r, int row, UINT state) {
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = state;
    r.put(0, &item, sizeof item);
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(r.at(0)));
}

int items(HWND list) {
    RemoteBuffer r(list);
    if (!r.ok()) return 1;
    const int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        const bool sel = SendMessageW(list, LVM_GETITEMSTATE, WPARAM(i), LVIS_SELECTED) != 0;
        std::printf("%ls\t%ls\t%ls\t%d\n", list_cell(list, r, i, 0).c_str(),
                    list_cell(list, r, i, 1).c_str(), list_cell(list, r, i, 2).c_str(),
                    sel ? 1 : 0);
    }
    return 0;
}

int point(HWND list, const char* name) {
    RemoteBuffer r(list);
    const int row = r.ok() ? find_row(list, r, wide(name)) : -1;
    if (row < 0) return 1;
    SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
    RECT rect{};
    if (!list_row_rect(list, r, row, rect)) return 1;
    POINT p{rect.left + 12, (rect.top + rect.bottom) / 2};
    ClientToScreen(list, &p);
    std::printf("%ld %ld\n", p.x, p.y);
    return 0;
}

// The centre of the pane's column header N (0 Name, 1 Size, 2 Date).
int header_point(HWND list, int column) {
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    if (!header) return 1;
    RemoteBuffer r(header);
    if (!r.ok()) return 1;
    RECT rect{};
    if (!SendMessageW(header, HDM_GETITEMRECT, WPARAM(column), LPARAM(r.at(0)))) return 1;
    r.get(0, &rect, sizeof rect);
    POINT p{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(header, &p);
    std::printf("%ld %ld\n", p.x, p.y);
    return 0;
}

int select(HWND list, int argc, char** argv) {
    RemoteBuffer r(list);
    if (!r.ok()) return 1;
    set_state(list, r, -1, 0);
    for (int i = 0; i < argc; ++i) {
        const int row = find_row(list, r, wide(argv[i]));
        if (row < 0) return 1;
        set_state(list, r, row, LVIS_SELECTED);
    }
    return 0;
}

struct Search {
    std::wstring title;
    DWORD pid;
    HWND found;
};

HWND window_titled(const char* title) {
    HWND e = FindWindowW(L"ORVCONNECTIONS", nullptr);
    if (!e) return nullptr;
    Search s{wide(title), 0, nullptr};
    GetWindowThreadProcessId(e, &s.pid);
    EnumWindows(
        [](HWND w, LPARAM lp) -> BOOL {
            auto& found = *reinterpret_cast<Search*>(lp);
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t text[256] = {};
            GetWindowTextW(w, text, 256);
            if (pid == found.pid && IsWindowVisible(w) && found.title == text) {
                found.found = w;
                return FALSE;
            }
            return TRUE;
        },
        LPARAM(&s));
    return s.found;
}

int dialog(const char* title) {
    HWND d = window_titled(title);
    if (!d) return 1;
    for (HWND c = GetWindow(d, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[64] = {}, text[1024] = {};
        GetClassNameW(c, cls, 64);
        if (_wcsicmp(cls, L"Static") && _wcsicmp(cls, L"Edit")) continue;
        SendMessageW(c, WM_GETTEXT, 1024, LPARAM(text));
        if (text[0]) std::printf("%ls\n", text);
    }
    return 0;
}

int click(const char* title, int id) {
    HWND d = window_titled(title);
    HWND b = d ? GetDlgItem(d, id) : nullptr;
    if (!b) return 1;
    return PostMessageW(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(b)) ? 0 : 1;
}

int count() {
    int explorers = 0, dialogs = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"ORVBROWSER", nullptr); w;
         w = FindWindowExW(nullptr, w, L"ORVBROWSER", nullptr))
        explorers += IsWindowVisible(w) ? 1 : 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w;
         w = FindWindowExW(nullptr, w, L"#32770", nullptr))
        dialogs += IsWindowVisible(w) ? 1 : 0;
    std::printf("%d %d\n", explorers, dialogs);
    return 0;
}

HWND target(const char* name) {
    if (std::strcmp(name, "manager") == 0) return FindWindowW(L"ORVCONNECTIONS", nullptr);
    if (std::strcmp(name, "explorer") == 0) return explorer();
    if (std::strncmp(name, "device:", 7) != 0) return nullptr;
    const std::wstring text = wide(name + 7);
    for (HWND w = FindWindowExW(nullptr, nullptr, L"ORVCLASS", nullptr); w;
         w = FindWindowExW(nullptr, w, L"ORVCLASS", nullptr)) {
        wchar_t title[256] = {};
        GetWindowTextW(w, title, 256);
        if (std::wcsstr(title, text.c_str())) return w;
    }
    return nullptr;
}

// Milliseconds until `w` has answered each message, or a negative number after 10 s.
double answer_ms(HWND w, const std::vector<MSG>& messages) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (const MSG& m : messages) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(w, m.message, m.wParam, m.lParam, SMTO_NORMAL, 10000, &result))
            return -1;
    }
    QueryPerformanceCounter(&b);
    return double(b.QuadPart - a.QuadPart) * 1000.0 / double(f.QuadPart);
}

int print_answer(double ms) {
    if (ms < 0)
        std::printf("timeout\n");
    else
        std::printf("%.1f\n", ms);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string cmd = argv[1];
    if (cmd == "count") return count();
    if ((cmd == "device-command" || cmd == "manager-command") && argc > 2) {
        // With a third word, the device window whose title holds it.
        HWND d =
            cmd == "device-command" && argc > 3
                ? target((std::string("device:") + argv[3]).c_str())
                : FindWindowW(cmd == "device-command" ? L"ORVCLASS" : L"ORVCONNECTIONS", nullptr);
        return d && PostMessageW(d, WM_COMMAND, WPARAM(std::atoi(argv[2])), 0) ? 0 : 1;
    }
    if (cmd == "answer" && argc > 2) {
        HWND w = target(argv[2]);
        if (!w) return 1;
        MSG m{};
        m.message = argc > 3 ? UINT(std::strtoul(argv[3], nullptr, 0)) : WM_NULL;
        m.wParam = argc > 4 ? WPARAM(std::strtoul(argv[4], nullptr, 0)) : 0;
        m.lParam = argc > 5 ? LPARAM(std::strtol(argv[5], nullptr, 0)) : 0;
        return print_answer(answer_ms(w, {m}));
    }
    if (cmd == "click-in" && argc > 4) {
        HWND w = target(argv[2]);
        if (!w) return 1;
        const LPARAM at = MAKELPARAM(std::atoi(argv[3]), std::atoi(argv[4]));
        MSG down{}, up{};
        down.message = WM_LBUTTONDOWN, down.wParam = MK_LBUTTON, down.lParam = at;
        up.message = WM_LBUTTONUP, up.lParam = at;
        return print_answer(answer_ms(w, {down, up}));
    }
    if (cmd == "dialog" && argc > 2) return dialog(argv[2]);
    if (cmd == "click" && argc > 3) return click(argv[2], std::atoi(argv[3]));
    if (cmd == "dlgpoint" && argc > 3) {
        HWND d = window_titled(argv[2]);
        HWND c = d ? GetDlgItem(d, std::atoi(argv[3])) : nullptr;
        RECT r{};
        if (!c || !GetWindowRect(c, &r)) return 1;
        std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return 0;
    }
    if (cmd == "items" || cmd == "point" || cmd == "select" || cmd == "header") {
        HWND list = argc > 2 ? pane(argv[2]) : nullptr;
        if (!list) return 1;
        if (cmd == "items") return items(list);
        if (cmd == "header") return argc > 3 ? header_point(list, std::atoi(argv[3])) : 2;
        if (cmd == "point") return argc > 3 ? point(list, argv[3]) : 2;
        return select(list, argc - 3, argv + 3);
    }
    HWND e = explorer();
    if (!e) return 1;
    if (cmd == "post" && argc > 2)
        return PostMessageW(e, UINT(std::strtoul(argv[2], nullptr, 0)),
                            argc > 3 ? WPARAM(std::strtoul(argv[3], nullptr, 0)) : 0, 0)
                   ? 0
                   : 1;
    if (cmd == "control" && argc > 2) {
        HWND c = GetDlgItem(e, std::atoi(argv[2]));
        RECT r{};
        if (!c || !GetWindowRect(c, &r)) return 1;
        std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
        return 0;
    }
    return 2;
}
