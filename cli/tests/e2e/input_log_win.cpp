// orv_input_log.exe LOGFILE: the device-side witness of orv's end-to-end test. A top-most window
// over the whole screen, painted with colour bands (so a screenshot has something exact to
// match and the server's own status window is covered), and low-level hooks that append every
// button and key event the device receives to LOGFILE, one line each, in arrival order:
//   down X Y | up X Y | rdown X Y | rup X Y | keydown VK | keyup VK
// The hooks see injected input whichever window has the focus.
#include <windows.h>

#include <cstdio>

namespace {

FILE* g_log = nullptr;

void log_line(const char* text) {
    std::fputs(text, g_log);
    std::fputc('\n', g_log);
    std::fflush(g_log);
}

LRESULT CALLBACK mouse_hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const auto* m = reinterpret_cast<const MSLLHOOKSTRUCT*>(lp);
        const char* name = wp == WM_LBUTTONDOWN   ? "down"
                           : wp == WM_LBUTTONUP   ? "up"
                           : wp == WM_RBUTTONDOWN ? "rdown"
                           : wp == WM_RBUTTONUP   ? "rup"
                                                  : nullptr;
        if (name) {
            char b[64];
            std::snprintf(b, sizeof b, "%s %ld %ld", name, long(m->pt.x), long(m->pt.y));
            log_line(b);
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK key_hook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION) {
        const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
        char b[64];
        std::snprintf(b, sizeof b, "%s %lu",
                      (wp == WM_KEYDOWN || wp == WM_SYSKEYDOWN) ? "keydown" : "keyup",
                      static_cast<unsigned long>(k->vkCode));
        log_line(b);
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

void paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    const COLORREF colours[] = {RGB(255, 0, 0),   RGB(0, 255, 0),    RGB(0, 0, 255),
                                RGB(255, 255, 0), RGB(0, 255, 255),  RGB(255, 0, 255),
                                RGB(40, 80, 120), RGB(250, 250, 250)};
    const int bands = 8;
    for (int i = 0; i < bands; ++i) {
        RECT band{r.right * i / bands, 0, r.right * (i + 1) / bands, r.bottom / 2};
        HBRUSH brush = CreateSolidBrush(colours[i]);
        FillRect(dc, &band, brush);
        DeleteObject(brush);
    }
    for (int x = 0; x < r.right; x += 4) {
        RECT bar{x, r.bottom / 2, x + 4, r.bottom};
        HBRUSH brush = CreateSolidBrush(RGB(x & 255, (x * 3) & 255, 255 - (x & 255)));
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case WM_TIMER:
        // Stay above the server's status window, which is top-most too and repaints as sessions
        // come and go: screenshots and the display grab must both see only the bands.
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR cmd, int) {
    g_log = _wfopen(cmd, L"a");
    if (!g_log) return 1;
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"ORVINPUTLOG";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(WS_EX_TOPMOST, L"ORVINPUTLOG", L"orv input log",
                                WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
    SetTimer(hwnd, 1, 100, nullptr);
    SetWindowsHookExW(WH_MOUSE_LL, mouse_hook, instance, 0);
    SetWindowsHookExW(WH_KEYBOARD_LL, key_hook, instance, 0);
    log_line("ready");
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    std::fclose(g_log);
    return 0;
}
