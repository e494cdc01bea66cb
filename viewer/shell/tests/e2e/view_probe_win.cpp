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
// Exit code 1 when the window asked for does not exist.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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
    RECT client{};
    GetClientRect(w, &client);
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    int toolbar = 0;
    if (HWND tb = FindWindowExW(w, nullptr, L"ToolbarWindow32", nullptr)) {
        RECT r{};
        GetWindowRect(tb, &r);
        toolbar = r.bottom - r.top;
    }
    std::printf("%ld %ld %ld %ld %d\n", origin.x, origin.y + toolbar, client.right,
                client.bottom - toolbar, toolbar);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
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
    HWND target = to_manager ? manager() : device();
    if (!target) return 1;
    if (std::strcmp(argv[1], "command") == 0 && argc > 2)
        return PostMessageW(target, WM_COMMAND, WPARAM(std::atoi(argv[2])), 0) ? 0 : 1;
    if (std::strcmp(argv[1], "move") == 0 && argc > 3)
        return SetWindowPos(target, nullptr, std::atoi(argv[2]), std::atoi(argv[3]), 0, 0,
                            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)
                   ? 0
                   : 1;
    if (std::strcmp(argv[1], "close") == 0) return PostMessageW(target, WM_CLOSE, 0, 0) ? 0 : 1;
    return 2;
}
