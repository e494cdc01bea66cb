// orv_paint_bench.exe: the device window's paint cost per update for an 800x480 16-bit screen, at
// scale 1 and 2 and rotation 0 and 90, drawn into a visible window as a paint does (the frame
// bitmap's pixels change between paints, as frames do). Prints milliseconds per paint and the
// ratio of rotated to unrotated paints. No messages are pumped: the paints land in the window's
// surface and the figure is the drawing cost (the turn and the scaled copy into the DC), not the
// time until the pixels reach the display, which under Wine waits for a message loop's flush.
// Run under Wine on a display:
//   testing/wine/with-wine.sh wine64 build/win64/viewer/window/orv_paint_bench.exe
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "viewer/window/device_window_internal_win.h"

namespace {

constexpr int kWidth = 800, kHeight = 480, kRounds = 120;

double paint_ms(HWND window, const orv::window::Source& s, uint8_t* pixels, uint32_t rotation,
                int scale) {
    HDC dc = GetDC(window);
    orv::window::TurnCache cache;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memset(pixels + (i % kHeight) * kWidth * 2, i, kWidth * 2); // a changed row
        orv::window::draw_source(dc, cache, s, rotation, scale, 0, 0);
        GdiFlush();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ReleaseDC(window, dc);
    return ms / kRounds;
}

} // namespace

int main() {
    HWND window = CreateWindowExW(0, L"STATIC", L"paint bench", WS_POPUP | WS_VISIBLE, 0, 0,
                                  kWidth * 2, kWidth * 2, nullptr, nullptr, nullptr, nullptr);
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof bi.h;
    bi.h.biWidth = kWidth;
    bi.h.biHeight = -kHeight;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = 16;
    bi.h.biCompression = BI_BITFIELDS;
    bi.masks[0] = 0xF800, bi.masks[1] = 0x07E0, bi.masks[2] = 0x001F;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    if (!window || !bitmap) return 1;
    auto* pixels = static_cast<uint8_t*>(bits);
    for (int i = 0; i < kWidth * kHeight * 2; ++i)
        pixels[i] = uint8_t(i * 7);
    const orv::window::Source s{bitmap, pixels, kWidth, kHeight, 16};
    std::printf("drawing cost into the window's DC, messages not pumped (not the time to the "
                "display)\n");
    double base[3] = {};
    for (int scale : {1, 2}) {
        for (uint32_t rotation : {0u, 90u}) {
            const double ms = paint_ms(window, s, pixels, rotation, scale);
            if (rotation == 0) base[scale] = ms;
            std::printf("paint 800x480x16 scale %d rotation %3u: %6.2f ms", scale, rotation, ms);
            if (rotation != 0) std::printf("  (%.2fx the unrotated paint)", ms / base[scale]);
            std::printf("\n");
        }
    }
    DeleteObject(bitmap);
    DestroyWindow(window);
    return 0;
}
