// orv_input_screen.exe: the device's screen for the end-to-end tests and benchmarks. A
// borderless top-most window over the whole display paints a picture in which every pixel
// differs from its neighbours' (so a turned, scaled or shifted view cannot match by accident)
// and appends every mouse and key message it receives to a log file, one line each, flushed at
// once, after a first line "ready":
//   down X Y | up X Y | move X Y | dbl X Y | rdown X Y | rup X Y | key VK | keyup VK
//   paste TEXT   (Ctrl+V: the clipboard's text, UTF-8, as a paste on the device delivers it)
// By default a box moves across the picture every half second (the screen animates).
//   --still  no moving box: the picture stays the same until input changes it
//   --flip   every left button down (or double click) inverts the upper three quarters of the
//            picture (a large change to time the way from a click to the viewer's window)
// The window stays above every other top-most window (the server's status window).
//
// usage: orv_input_screen.exe [--still] [--flip] LOG_FILE
#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT kMsgReadClipboard = WM_APP + 1;
constexpr UINT kTickMs = 100;
constexpr int kTicksPerStep = 5;

FILE* g_log = nullptr;
int g_width = 0, g_height = 0, g_step = 0, g_ticks = 0;
bool g_still = false, g_flip = false, g_flipped = false;
std::vector<uint16_t> g_pixels;

// 5-6-5 colour of pixel (x, y) of the still picture.
uint16_t picture(int x, int y) {
    const int r = (x * 31) / (g_width > 1 ? g_width - 1 : 1);
    const int g = (y * 63) / (g_height > 1 ? g_height - 1 : 1);
    const int b = ((x / 3) ^ (y / 2)) & 31;
    return uint16_t(r << 11 | g << 5 | b);
}

void paint(HWND w) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    g_pixels.resize(size_t(g_width) * size_t(g_height));
    for (int y = 0; y < g_height; ++y)
        for (int x = 0; x < g_width; ++x)
            g_pixels[size_t(y) * g_width + x] = picture(x, y);
    if (g_flipped)
        for (size_t i = 0; i < size_t(g_width) * size_t(g_height * 3 / 4); ++i)
            g_pixels[i] = uint16_t(~g_pixels[i]);
    // The moving box: white with a black core, stepping across the middle band.
    const int box = 24, bx = (g_step * 17) % (g_width - box), by = g_height / 2 - box / 2;
    for (int y = by; y < by + box && !g_still; ++y)
        for (int x = bx; x < bx + box; ++x)
            g_pixels[size_t(y) * g_width + x] =
                (x - bx > 5 && x - bx < box - 6 && y - by > 5 && y - by < box - 6) ? 0 : 0xFFFF;
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = g_width;
    bi.h.biHeight = -g_height;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 16;
    bi.h.biCompression = BI_BITFIELDS;
    bi.masks[0] = 0xF800, bi.masks[1] = 0x07E0, bi.masks[2] = 0x001F;
    SetDIBitsToDevice(dc, 0, 0, DWORD(g_width), DWORD(g_height), 0, 0, 0, UINT(g_height),
                      g_pixels.data(), reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    EndPaint(w, &ps);
}

void log_line(const char* what, long a, long b, bool two) {
    if (!g_log) return;
    if (two)
        std::fprintf(g_log, "%s %ld %ld\n", what, a, b);
    else
        std::fprintf(g_log, "%s %ld\n", what, a);
    std::fflush(g_log);
}

// The clipboard's text as UTF-8; the owner that just set it may still hold it for a moment.
void log_clipboard(HWND w) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(w)) {
            std::string text;
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
                    const int n =
                        WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
                    if (n > 1) {
                        text.resize(size_t(n));
                        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
                        text.resize(size_t(n - 1));
                    }
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
            if (g_log) {
                std::fprintf(g_log, "paste %s\n", text.c_str());
                std::fflush(g_log);
            }
            return;
        }
        Sleep(20);
    }
    log_line("paste-unreadable", 0, 0, false);
}

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    const long x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    switch (msg) {
    case WM_PAINT:
        paint(w);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (!g_still && ++g_ticks % kTicksPerStep == 0) {
            ++g_step;
            InvalidateRect(w, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(w);
        log_line("down", x, y, true);
        if (g_flip) {
            g_flipped = !g_flipped;
            InvalidateRect(w, nullptr, FALSE);
            UpdateWindow(w);
        }
        return 0;
    case WM_LBUTTONUP:
        log_line("up", x, y, true);
        return 0;
    case WM_LBUTTONDBLCLK:
        log_line("dbl", x, y, true);
        if (g_flip) {
            g_flipped = !g_flipped;
            InvalidateRect(w, nullptr, FALSE);
            UpdateWindow(w);
        }
        return 0;
    case WM_RBUTTONDOWN:
        log_line("rdown", x, y, true);
        return 0;
    case WM_RBUTTONUP:
        log_line("rup", x, y, true);
        return 0;
    case WM_MOUSEMOVE:
        if (wp & MK_LBUTTON) log_line("move", x, y, true);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        log_line("key", long(wp), 0, false);
        if (wp == 'V' && GetKeyState(VK_CONTROL) < 0) PostMessageW(w, kMsgReadClipboard, 0, 0);
        return 0;
    case kMsgReadClipboard:
        log_clipboard(w);
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        log_line("keyup", long(wp), 0, false);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(w, msg, wp, lp);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; argv && i < argc; ++i) {
        if (wcscmp(argv[i], L"--still") == 0)
            g_still = true;
        else if (wcscmp(argv[i], L"--flip") == 0)
            g_flip = true;
        else if (!g_log)
            g_log = _wfopen(argv[i], L"a");
    }
    if (argv) LocalFree(argv);
    g_width = GetSystemMetrics(SM_CXSCREEN);
    g_height = GetSystemMetrics(SM_CYSCREEN);
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"ORVINPUTSCREEN";
    RegisterClassW(&wc);
    HWND w = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Input log", WS_POPUP | WS_VISIBLE,
                             0, 0, g_width, g_height, nullptr, nullptr, instance, nullptr);
    SetForegroundWindow(w);
    SetFocus(w);
    SetTimer(w, 1, kTickMs, nullptr);
    if (g_log) {
        std::fputs("ready\n", g_log);
        std::fflush(g_log);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (g_log) std::fclose(g_log);
    return 0;
}
