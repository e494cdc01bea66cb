// Captures and AVI frames of an 800 x 480 16-bit screen: a one-click capture in each of the four
// formats (the copy out of the frame bitmap, the coding and the file written through its
// temporary name), and the AVI frame the session thread makes after each update (24-bit copy,
// cursor drawn in, rows turned bottom first). The frame counter `interval_share` is the frame's
// cost as a share of the frame interval at refresh 18 (55.6 ms); the goal is under 0.30.
#include "imaging/convert.h"
#include "viewer/skins/avi_frame.h"
#include "viewer/skins/capture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

using namespace orv;

constexpr int kW = 800, kH = 480;

// A UI-like 5-6-5 screen: flat panels, a title bar gradient and text-like clusters.
std::vector<uint8_t> screen_pixels() {
    std::vector<uint8_t> px(size_t(kW) * kH * 2);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned r = 212, g = 208, b = 200;
            if (y < 24) r = 10 + x / 4, g = 36 + x / 8, b = 106 + x / 6 % 140;
            seed = seed * 1103515245u + 12345u;
            if (y > 60 && (seed >> 24) < 40 && x % 9 < 6) r = g = b = 0;
            const uint16_t v = uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3);
            px[(size_t(y) * kW + x) * 2] = uint8_t(v);
            px[(size_t(y) * kW + x) * 2 + 1] = uint8_t(v >> 8);
        }
    return px;
}

skins::ScreenSource source(const std::vector<uint8_t>& px) {
    skins::ScreenSource s;
    s.width = kW, s.height = kH, s.bpp = 16, s.main_pixels = px.data();
    return s;
}

void OneClickCapture(benchmark::State& state) {
    const int format = int(state.range(0));
    const auto px = screen_pixels();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    for (auto _ : state) {
        img::ImageHolder picture, copy;
        skins::screen_picture(source(px), picture.image);
        copy.image.coding = img::kRaw;
        img::transcode(picture.image, copy.image, 1);
        img::make_owned(copy.image);
        std::tm t{};
        const auto path = skins::one_click_name(dir, t, format);
        if (skins::write_capture(copy.image, format, path) != img::kOk)
            state.SkipWithError("capture failed");
        std::filesystem::remove(path);
    }
    state.SetLabel(skins::capture_extension(format));
}
BENCHMARK(OneClickCapture)
    ->DenseRange(skins::kCaptureBmp, skins::kCaptureJpeg)
    ->Unit(benchmark::kMillisecond);

void AviFrame(benchmark::State& state) {
    const auto px = screen_pixels();
    std::vector<uint8_t> cursor(size_t(skins::kCursorWidth) * skins::kCursorHeight * 3, 0x40);
    skins::CursorOverlay overlay;
    overlay.x = 400, overlay.y = 240, overlay.pixels = cursor.data();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        img::ImageHolder picture, frame;
        skins::screen_picture(source(px), picture.image);
        if (skins::compose_avi_frame(picture.image, &overlay, frame.image) != img::kOk)
            state.SkipWithError("frame failed");
        benchmark::DoNotOptimize(frame.image.pixels);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["interval_share"] =
        benchmark::Counter(seconds / double(state.iterations()) / (1.0 / 18.0));
}
BENCHMARK(AviFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
