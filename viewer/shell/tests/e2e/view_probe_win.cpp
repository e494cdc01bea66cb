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
//   clipboard HEX        puts the text whose UTF-8 bytes HEX spells on this desktop's clipboard
//   hscroll              whether the manager's Scripts list shows a horizontal scroll bar: 1 or 0
//   dpi N X Y W H        sends the device window WM_DPICHANGED for N dpi with the suggested
//                        rectangle X, Y, W x H (as Windows does when it moves to another monitor)
// The probe is DPI aware: every figure is in the display's pixels.
// Exit code 1 when the window asked for does not exist.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    SetProcessDPIAware();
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
        HWND list = manager() ? GetDlgItem(manager(), 1021) : nullptr;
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
    if (std::strcmp(argv[1], "dpi") == 0 && argc > 6) return send_dpi_changed(target, argv + 2);
    if (std::strcmp(argv[1], "close") == 0) return PostMessageW(target, WM_CLOSE, 0, 0) ? 0 : 1;
    return 2;
}
