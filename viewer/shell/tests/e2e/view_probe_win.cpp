// orv_view_probe.exe: the end-to-end driver's hands inside the viewer's Wine prefix. It finds the
// viewer's windows by class and reports or changes what a test cannot reach through X alone.
//
//   rect                 the device window's picture area in screen pixels: "x y w h toolbar"
//   manager              the manager window's rectangle: "x y w h" (exit 1 when there is none)
//   frame                the device window's rectangle with its frame: "x y w h"
//   count                the number of device windows and of manager windows: "devices managers"
//   command ID [manager] posts WM_COMMAND ID to the device window (or the manager)
//   close [manager]      posts WM_CLOSE to the device window (or the manager)
//   title                the device window's title
//   move X Y             moves the device window's top-left corner to screen point X, Y
//   titles               the titles of every device window, one a line, sorted
//   aside X Y            moves every device window to screen point X, Y (out of the manager's way)
//   rows                 the manager's Connections list: one line per row, columns split by '|'
//   focus                the control id of the manager's focused control
//   foreground           the title of the foreground window
//   selected             the selected rows of the Connections list, space-separated
//   rowpoint N           the screen point in the middle of row N's first column: "x y"
//   editlabel N          starts editing row N's name in place
//   button ID            the screen point in the middle of the manager's child ID: "x y"
//   ctl TITLE ID         control ID of the top-level window titled TITLE:
//                        "left top right bottom enabled text" (a combo box gives its selection)
//   msg TITLE            the text of the message box titled TITLE
//   clipboard HEX        puts the text whose UTF-8 bytes HEX spells on this desktop's clipboard
//   hscroll [ID]         whether the manager's list ID (the Scripts list 1021 when not given)
//                        shows a horizontal scroll bar: 1 or 0
//   tool N               the screen point in the middle of the device window's toolbar button N
//                        (counted from 0): "x y"
//   dpi N X Y W H        sends the device window WM_DPICHANGED for N dpi with the suggested
//                        rectangle X, Y, W x H (as Windows does when it moves to another monitor)
// The probe is DPI aware: every figure is in the display's pixels.
// Exit code 1 when the window asked for does not exist.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/probe/probe_win.h"

namespace {

using orv::probe::list_cell;
using orv::probe::list_row_rect;
using orv::probe::RemoteBuffer;
using orv::probe::wide;

HWND device() {
    return FindWindowW(L"ORVCLASS", nullptr);
}
HWND manager() {
    return FindWindowW(L"ORVCONNECTIONS", nullptr);
}

int count_class(const wchar_t* cls) {
    int n = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w;
         w = FindWindowExW(nullptr, w, cls, nullptr))
        if (IsWindowVisible(w)) ++n;
    return n;
}

int rect() {
    HWND w = device();
    if (!w) return 1;
    const orv::probe::Picture p = orv::probe::device_picture(w);
    std::printf("%ld %ld %ld %ld %ld\n", p.x, p.y, p.width, p.height, p.toolbar);
    return 0;
}

HWND connections() {
    HWND m = manager();
    return m ? GetDlgItem(m, 1020) : nullptr;
}

int rows() {
    HWND list = connections();
    if (!list) return 1;
    RemoteBuffer r(list);
    if (!r.ok()) return 1;
    const int n = int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    const int columns = header ? int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 4;
    for (int i = 0; i < n; ++i) {
        std::wstring line;
        for (int c = 0; c < columns; ++c)
            line += (c ? L"|" : L"") + list_cell(list, r, i, c);
        std::printf("%ls\n", line.c_str());
    }
    return 0;
}

int row_point(int row) {
    HWND list = connections();
    if (!list) return 1;
    RemoteBuffer r(list);
    RECT rc{};
    if (!list_row_rect(list, r, row, rc)) return 1;
    orv::probe::print_centre(list, rc);
    return 0;
}

void print_centre(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    std::printf("%ld %ld", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

struct Titles {
    std::vector<std::wstring> found;
};
BOOL CALLBACK move_device(HWND w, LPARAM lp) {
    wchar_t cls[64] = {};
    GetClassNameW(w, cls, 64);
    const auto* at = reinterpret_cast<const POINT*>(lp);
    if (std::wcscmp(cls, L"ORVCLASS") == 0)
        SetWindowPos(w, nullptr, at->x, at->y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

BOOL CALLBACK collect_device(HWND w, LPARAM lp) {
    wchar_t cls[64] = {}, text[256] = {};
    GetClassNameW(w, cls, 64);
    if (std::wcscmp(cls, L"ORVCLASS") == 0 && IsWindowVisible(w)) {
        GetWindowTextW(w, text, 256);
        reinterpret_cast<Titles*>(lp)->found.push_back(text);
    }
    return TRUE;
}

// The longest static text of a message box.
BOOL CALLBACK longest_static(HWND w, LPARAM lp) {
    wchar_t cls[64] = {}, text[512] = {};
    GetClassNameW(w, cls, 64);
    SendMessageW(w, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    auto* best = reinterpret_cast<std::wstring*>(lp);
    if (_wcsicmp(cls, L"Static") == 0 && std::wcslen(text) > best->size()) *best = text;
    return TRUE;
}

// Puts text on the clipboard as CF_UNICODETEXT; `hex` holds its UTF-8 bytes, two digits each
// (the command line cannot carry every character unchanged).
int set_clipboard(const char* hex) {
    std::string bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back(char(std::strtoul(std::string(hex + i, 2).c_str(), nullptr, 16)));
    const int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, (size_t(n) + 1) * sizeof(wchar_t));
    if (!mem) return 1;
    auto* text = static_cast<wchar_t*>(GlobalLock(mem));
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), text, n);
    GlobalUnlock(mem);
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            const bool set = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
            CloseClipboard();
            if (!set) GlobalFree(mem);
            return set ? 0 : 1;
        }
        Sleep(20);
    }
    GlobalFree(mem);
    return 1;
}

// WM_DPICHANGED carries a pointer to the suggested rectangle. Whether or not Wine copies it
// across processes, the rectangle sits at one address that is valid in both: here and, written
// there, in the viewer.
int send_dpi_changed(HWND target, const char* const* args) {
    const RECT want{std::atoi(args[1]), std::atoi(args[2]), std::atoi(args[1]) + std::atoi(args[3]),
                    std::atoi(args[2]) + std::atoi(args[4])};
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    HANDLE viewer = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (!viewer) return 1;
    void* shared = nullptr;
    for (uintptr_t at = 0x6f000000; at < 0x7f000000 && !shared; at += 0x100000) {
        void* here = VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT,
                                  PAGE_READWRITE);
        if (!here) continue;
        if (VirtualAllocEx(viewer, here, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) == here)
            shared = here;
        else
            VirtualFree(here, 0, MEM_RELEASE);
    }
    if (!shared) return 1;
    std::memcpy(shared, &want, sizeof want);
    SIZE_T written = 0;
    WriteProcessMemory(viewer, shared, &want, sizeof want, &written);
    CloseHandle(viewer);
    const int dpi = std::atoi(args[0]);
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(target, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                               reinterpret_cast<LPARAM>(shared), SMTO_ABORTIFHUNG, 10000, &result)
               ? 0
               : 1;
}

int tool_point(int n) {
    HWND w = device();
    HWND tb = w ? FindWindowExW(w, nullptr, L"ToolbarWindow32", nullptr) : nullptr;
    if (!tb) return 1;
    RemoteBuffer r(tb);
    if (!r.ok()) return 1;
    RECT b{};
    if (!SendMessageW(tb, TB_GETITEMRECT, WPARAM(n), reinterpret_cast<LPARAM>(r.at())) ||
        !r.get(0, &b, sizeof b))
        return 1;
    orv::probe::print_centre(tb, b);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    SetProcessDPIAware();
    if (std::strcmp(argv[argc > 1 ? 1 : 0], "titles") == 0) {
        Titles t;
        EnumWindows(collect_device, reinterpret_cast<LPARAM>(&t));
        std::sort(t.found.begin(), t.found.end());
        for (const auto& s : t.found)
            std::printf("%ls\n", s.c_str());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "rows") == 0) return rows();
    if (argc > 1 && std::strcmp(argv[1], "focus") == 0) {
        GUITHREADINFO gui{};
        gui.cbSize = sizeof gui;
        HWND m = manager();
        if (!m || !GetGUIThreadInfo(GetWindowThreadProcessId(m, nullptr), &gui) || !gui.hwndFocus)
            return 1;
        std::printf("%d\n", GetDlgCtrlID(gui.hwndFocus));
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "foreground") == 0) {
        wchar_t text[256] = {};
        HWND w = GetForegroundWindow();
        if (!w) return 1;
        GetWindowTextW(w, text, 256);
        std::printf("%ls\n", text);
        return 0;
    }
    if (argc > 3 && std::strcmp(argv[1], "aside") == 0) {
        POINT at{std::atoi(argv[2]), std::atoi(argv[3])};
        EnumWindows(move_device, reinterpret_cast<LPARAM>(&at));
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "selected") == 0) {
        HWND list = connections();
        if (!list) return 1;
        for (int i = -1;
             (i = int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(i), LVNI_SELECTED))) >= 0;)
            std::printf("%d ", i);
        std::printf("\n");
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "rowpoint") == 0) return row_point(std::atoi(argv[2]));
    if (argc > 2 && std::strcmp(argv[1], "editlabel") == 0) {
        HWND list = connections();
        if (!list) return 1;
        SetForegroundWindow(manager());
        SetFocus(list);
        return SendMessageW(list, LVM_EDITLABELW, WPARAM(std::atoi(argv[2])), 0) ? 0 : 1;
    }
    if (argc > 2 && std::strcmp(argv[1], "button") == 0) {
        HWND b = manager() ? GetDlgItem(manager(), std::atoi(argv[2])) : nullptr;
        if (!b) return 1;
        print_centre(b);
        std::printf("\n");
        return 0;
    }
    if (argc > 3 && std::strcmp(argv[1], "ctl") == 0) {
        // A dialog counts once it is shown: its controls are filled by then.
        HWND d = FindWindowW(L"#32770", wide(argv[2]).c_str());
        HWND c = d && IsWindowVisible(d) ? GetDlgItem(d, std::atoi(argv[3])) : nullptr;
        if (!c) return 1;
        // WM_GETTEXT itself: GetWindowText does not read another process's controls.
        wchar_t text[256] = {};
        SendMessageW(c, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
        RECT r{};
        GetWindowRect(c, &r);
        std::printf("%ld %ld %ld %ld %d %ls\n", r.left, r.top, r.right, r.bottom,
                    IsWindowEnabled(c) ? 1 : 0, text);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "msg") == 0) {
        HWND d = FindWindowW(L"#32770", wide(argv[2]).c_str());
        if (!d || !IsWindowVisible(d)) return 1;
        std::wstring text;
        EnumChildWindows(d, longest_static, reinterpret_cast<LPARAM>(&text));
        std::printf("%ls\n", text.c_str());
        return 0;
    }
    if (argc < 2) return 2;
    const bool to_manager = argc > 2 && std::strcmp(argv[argc - 1], "manager") == 0;
    if (std::strcmp(argv[1], "rect") == 0) return rect();
    if (std::strcmp(argv[1], "count") == 0) {
        std::printf("%d %d\n", count_class(L"ORVCLASS"), count_class(L"ORVCONNECTIONS"));
        return 0;
    }
    if (std::strcmp(argv[1], "manager") == 0) {
        HWND m = manager();
        RECT r{};
        if (!m || !GetWindowRect(m, &r)) return 1;
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (std::strcmp(argv[1], "frame") == 0) {
        HWND w = device();
        RECT r{};
        if (!w || !GetWindowRect(w, &r)) return 1;
        std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (std::strcmp(argv[1], "title") == 0) {
        wchar_t text[256] = {};
        HWND w = device();
        if (!w) return 1;
        GetWindowTextW(w, text, 256);
        std::printf("%ls\n", text);
        return 0;
    }
    if (std::strcmp(argv[1], "clipboard") == 0 && argc > 2) return set_clipboard(argv[2]);
    if (std::strcmp(argv[1], "hscroll") == 0) {
        const int id = argc > 2 ? std::atoi(argv[2]) : 1021;
        HWND list = manager() ? GetDlgItem(manager(), id) : nullptr;
        if (!list) return 1;
        std::printf("%d\n", (GetWindowLongW(list, GWL_STYLE) & WS_HSCROLL) != 0 ? 1 : 0);
        return 0;
    }
    HWND target = to_manager ? manager() : device();
    if (!target) return 1;
    if (std::strcmp(argv[1], "command") == 0 && argc > 2)
        return PostMessageW(target, WM_COMMAND, WPARAM(std::atoi(argv[2])), 0) ? 0 : 1;
    if (std::strcmp(argv[1], "move") == 0 && argc > 3)
        return SetWindowPos(target, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
                   ? 0
                   : 1;
    if (std::strcmp(argv[1], "tool") == 0 && argc > 2) return tool_point(std::atoi(argv[2]));
    if (std::strcmp(argv[1], "dpi") == 0 && argc > 6) return send_dpi_changed(target, argv + 2);
    if (std::strcmp(argv[1], "close") == 0) return PostMessageW(target, WM_CLOSE, 0, 0) ? 0 : 1;
    return 2;
}
