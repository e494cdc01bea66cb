// An animated scene that looks like the screen of a panel computer: a title bar, a list whose
// selection walks down, a progress bar, a counter and a box moving across the lower half.
// Each step changes a few regions, as real device software does, so frame sizes and rates
// measured against it resemble a working device rather than noise or a still picture.
//
// usage: orv_scene.exe [--fps N] [--seconds N]   (defaults: 20 frames per second, no end)
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "win/gdi.h"
#include "win/guard.h"

namespace {

struct Scene {
    int width = 0;
    int height = 0;
    unsigned step = 0;
    unsigned fps = 20;
    unsigned end_steps = 0; // 0: run until closed
};

Scene g_scene;

void fill(HDC dc, int x, int y, int w, int h, COLORREF c) {
    RECT r{x, y, x + w, y + h};
    orv::win::Brush b(CreateSolidBrush(c));
    FillRect(dc, &r, b.get());
}

void text(HDC dc, int x, int y, const wchar_t* s, COLORREF c) {
    SetTextColor(dc, c);
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, x, y, s, int(wcslen(s)));
}

void draw_list(HDC dc, const Scene& s) {
    const int rows = (s.height / 2 - 40) / 20;
    const int selected = int((s.step / 4) % unsigned(rows > 0 ? rows : 1));
    for (int i = 0; i < rows; ++i) {
        bool sel = i == selected;
        fill(dc, 10, 40 + i * 20, s.width / 2 - 20, 19, sel ? RGB(0, 84, 166) : RGB(255, 255, 255));
        wchar_t line[64];
        swprintf(line, 64, L"Station %02d   temperature %3d.%d", i + 1, 40 + (i * 7) % 50, i % 10);
        text(dc, 16, 42 + i * 20, line, sel ? RGB(255, 255, 255) : RGB(0, 0, 0));
    }
}

void draw(HDC dc, const Scene& s) {
    fill(dc, 0, 0, s.width, s.height, RGB(212, 208, 200));
    fill(dc, 0, 0, s.width, 30, RGB(0, 0, 128));
    text(dc, 8, 7, L"Line 3 - Filling station", RGB(255, 255, 255));
    draw_list(dc, s);
    wchar_t counter[64];
    swprintf(counter, 64, L"Cycle %u", s.step);
    text(dc, s.width / 2 + 20, 50, counter, RGB(0, 0, 0));
    const int bar = s.width / 2 - 40;
    fill(dc, s.width / 2 + 20, 80, bar, 16, RGB(255, 255, 255));
    fill(dc, s.width / 2 + 20, 80, int((s.step * 7) % unsigned(bar)), 16, RGB(0, 160, 0));
    const int span = s.width - 80;
    const int x = int((s.step * 6) % unsigned(2 * span));
    const int bx = x < span ? x : 2 * span - x;
    fill(dc, 10 + bx, s.height / 2 + 40, 60, 60, RGB(200, 40, 40));
    text(dc, 14 + bx, s.height / 2 + 62, L"Valve", RGB(255, 255, 255));
}

LRESULT window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_TIMER:
        ++g_scene.step;
        if (g_scene.end_steps && g_scene.step >= g_scene.end_steps)
            DestroyWindow(hwnd);
        else
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        // Draw off screen and copy once, so a capture never sees a half-drawn step.
        {
            orv::win::MemoryDC mem = orv::win::make_memory_dc(dc);
            orv::win::Bitmap bmp(CreateCompatibleBitmap(dc, g_scene.width, g_scene.height));
            orv::win::SelectScope selected(mem.get(), bmp.get());
            draw(mem.get(), g_scene);
            BitBlt(dc, 0, 0, g_scene.width, g_scene.height, mem.get(), 0, 0, SRCCOPY);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

void parse_args(Scene& s) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    unsigned seconds = 0;
    for (int i = 1; argv && i + 1 < argc; i += 2) {
        unsigned v = unsigned(wcstoul(argv[i + 1], nullptr, 10));
        if (!wcscmp(argv[i], L"--fps") && v >= 1 && v <= 100) s.fps = v;
        if (!wcscmp(argv[i], L"--seconds")) seconds = v;
    }
    s.end_steps = seconds * s.fps;
    LocalFree(argv);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    parse_args(g_scene);
    g_scene.width = GetSystemMetrics(SM_CXSCREEN);
    g_scene.height = GetSystemMetrics(SM_CYSCREEN);
    WNDCLASSW wc{};
    wc.lpfnWndProc = orv::win::guarded_window_proc<window_proc>;
    wc.hInstance = instance;
    wc.lpszClassName = L"ORVSCENE";
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"ORVSCENE", L"Scene", WS_POPUP | WS_VISIBLE, 0, 0,
                                g_scene.width, g_scene.height, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    SetTimer(hwnd, 1, 1000 / g_scene.fps, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
