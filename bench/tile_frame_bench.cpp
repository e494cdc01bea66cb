// The device's frame encoders on a panel-like 800x480 16-bit scene drawn here step by step (a
// title, a list whose selection walks every fourth step, a counter, a progress bar and a 60x60
// box with a label moving 6 pixels a step: about 4,800 changed pixels a step, as the scene the
// end-to-end benchmark animates). Each frame covers the bounding box of the step's changes, as
// the capture finds it. Counters: bytes per frame (header included); the whole screen against a
// zero history (also of a gradient picture); a page change (the screen with its upper three
// quarters inverted, as the web console's witness does on a press, and another page of buttons and
// labels over the list). Catalogue LZW frames beside tile frames through one session stream.
#include "link/frame_codec.h"
#include "link/tile_frames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace orv::link;

constexpr unsigned kW = 800, kH = 480;
constexpr size_t kPitch = kW * 2;

uint16_t rgb(unsigned r, unsigned g, unsigned b) {
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
}

struct Canvas {
    std::vector<uint8_t> px = std::vector<uint8_t>(kPitch * kH);
    void fill(int x, int y, int w, int h, uint16_t c) {
        for (int r = std::max(0, y); r < std::min<int>(kH, y + h); ++r)
            for (int col = std::max(0, x); col < std::min<int>(kW, x + w); ++col) {
                px[r * kPitch + 2 * col] = uint8_t(c);
                px[r * kPitch + 2 * col + 1] = uint8_t(c >> 8);
            }
    }
    // Text-like strokes: a deterministic glyph pattern per character of `seed`.
    void text(int x, int y, unsigned chars, unsigned seed, uint16_t c) {
        for (unsigned i = 0; i < chars; ++i) {
            const unsigned g = (seed + i) * 2654435761u;
            for (int r = 0; r < 11; ++r)
                for (int k = 0; k < 6; ++k)
                    if ((g >> ((r * 6 + k) % 31)) & (r % 3 == 0 ? 3 : 1) && k < 5)
                        fill(x + int(i) * 7 + k, y + r, 1, 1, c);
        }
    }
};

void draw(Canvas& cv, unsigned step) {
    cv.fill(0, 0, kW, kH, rgb(212, 208, 200));
    cv.fill(0, 0, kW, 30, rgb(0, 0, 128));
    cv.text(8, 9, 24, 1, rgb(255, 255, 255));
    const int rows = (kH / 2 - 40) / 20;
    const int selected = int((step / 4) % unsigned(rows));
    for (int i = 0; i < rows; ++i) {
        const bool sel = i == selected;
        cv.fill(10, 40 + i * 20, kW / 2 - 20, 19, sel ? rgb(0, 84, 166) : rgb(255, 255, 255));
        cv.text(16, 44 + i * 20, 32, 100 + unsigned(i), sel ? rgb(255, 255, 255) : 0);
    }
    cv.text(kW / 2 + 20, 50, 10, 1000 + step, 0);
    const int bar = kW / 2 - 40;
    cv.fill(kW / 2 + 20, 80, bar, 16, rgb(255, 255, 255));
    cv.fill(kW / 2 + 20, 80, int((step * 7) % unsigned(bar)), 16, rgb(0, 160, 0));
    const int span = kW - 80;
    const int x = int((step * 6) % unsigned(2 * span));
    const int bx = x < span ? x : 2 * span - x;
    cv.fill(10 + bx, kH / 2 + 40, 60, 60, rgb(200, 40, 40));
    cv.text(14 + bx, kH / 2 + 62, 5, 7, rgb(255, 255, 255));
}

// Another page over the scene's first step: the title stays, the list gives way to buttons.
void draw_page(Canvas& cv) {
    draw(cv, 0);
    cv.fill(0, 30, kW, kH - 30, rgb(236, 233, 216));
    cv.text(8, 9, 24, 2, rgb(255, 255, 255));
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const int x = 20 + col * 195, y = 50 + row * 105;
            cv.fill(x, y, 180, 90, rgb(160, 160, 160));
            cv.fill(x + 1, y + 1, 178, 88, rgb(248, 248, 248));
            cv.text(x + 12, y + 38, 20, 300 + unsigned(row * 4 + col), 0);
        }
}

// The steps of one second and each step's changed box against the step before.
struct Scene {
    std::vector<Canvas> steps;
    std::vector<std::optional<FrameRegion>> boxes;
    Scene() {
        steps.resize(63);
        for (unsigned s = 0; s < steps.size(); ++s)
            draw(steps[s], s);
        boxes.resize(steps.size());
        for (size_t s = 1; s < steps.size(); ++s) {
            int l = kW, t = kH, r = -1, b = -1;
            for (unsigned y = 0; y < kH; ++y)
                for (unsigned x = 0; x < kW; ++x)
                    if (std::memcmp(&steps[s].px[y * kPitch + 2 * x],
                                    &steps[s - 1].px[y * kPitch + 2 * x], 2)) {
                        l = std::min<int>(l, x), r = std::max<int>(r, x);
                        t = std::min<int>(t, y), b = std::max<int>(b, y);
                    }
            if (r >= 0)
                boxes[s] = align_frame_region(
                    FrameKind::rgb16, {uint16_t(l), uint16_t(t), uint16_t(r), uint16_t(b)}, kW, kH);
        }
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

template <bool Tiles> void BM_SceneSteps(benchmark::State& state) {
    const Scene& sc = scene();
    FrameEncoder lzw;
    TileEncoder tiles;
    std::vector<uint8_t> history = sc.steps[0].px, out(frame_buffer_size(kW, kH));
    size_t bytes = 0, frames = 0;
    size_t s = 1;
    for (auto _ : state) {
        const ConstPictureView cur{sc.steps[s].px.data(), kPitch, kW, kH};
        const PictureView hist{history.data(), kPitch, kW, kH};
        const auto r =
            Tiles ? encode_tile_frame(tiles, lzw, FrameKind::rgb16, sc.boxes[s], cur, hist,
                                      out.data(), out.size())
                  : lzw.encode(FrameKind::rgb16, sc.boxes[s], cur, hist, out.data(), out.size());
        bytes += r.frame_length;
        ++frames;
        if (++s == sc.steps.size()) {
            s = 1;
            state.PauseTiming();
            history = sc.steps[0].px; // the loop starts again from the first step
            state.ResumeTiming();
        }
    }
    state.counters["bytes_per_frame"] = double(bytes) / double(frames);
}

// The web console's witness picture: a gradient with a fine pattern, many colours to a tile,
// which the catalogue's steps predict well.
const Canvas& gradient() {
    static const Canvas g = [] {
        Canvas c;
        for (unsigned y = 0; y < kH; ++y)
            for (unsigned x = 0; x < kW; ++x)
                c.fill(int(x), int(y), 1, 1,
                       uint16_t((x * 31 / (kW - 1)) << 11 | (y * 63 / (kH - 1)) << 5 |
                                ((x / 3 ^ y / 2) & 31)));
        return c;
    }();
    return g;
}

template <bool Tiles, bool Gradient> void BM_WholeScreen(benchmark::State& state) {
    const Scene& sc = scene();
    const Canvas& picture = Gradient ? gradient() : sc.steps[5];
    FrameEncoder lzw;
    TileEncoder tiles;
    std::vector<uint8_t> zero(kPitch * kH), history, out(frame_buffer_size(kW, kH));
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history = zero; // after RESYNC
        tiles.restart();
        state.ResumeTiming();
        const ConstPictureView cur{picture.px.data(), kPitch, kW, kH};
        const PictureView hist{history.data(), kPitch, kW, kH};
        const FrameRegion all{0, 0, kW - 1, kH - 1};
        const auto r = Tiles ? encode_tile_frame(tiles, lzw, FrameKind::rgb16, all, cur, hist,
                                                 out.data(), out.size())
                             : lzw.encode(FrameKind::rgb16, all, cur, hist, out.data(), out.size());
        bytes = r.frame_length;
    }
    state.counters["bytes"] = double(bytes);
}

// From the scene's first step to `page` over the whole screen, through a fresh stream each time
// (a stream kept across the repeats would find the last repeat's records in its window).
template <bool Tiles, bool Invert> void BM_PageChange(benchmark::State& state) {
    const Scene& sc = scene();
    Canvas page = sc.steps[0];
    if (Invert)
        for (size_t i = 0; i < kPitch * (kH * 3 / 4); ++i)
            page.px[i] = uint8_t(~page.px[i]);
    else
        draw_page(page);
    FrameEncoder lzw;
    TileEncoder tiles;
    std::vector<uint8_t> history, out(frame_buffer_size(kW, kH));
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        history = sc.steps[0].px;
        tiles.restart();
        state.ResumeTiming();
        const ConstPictureView cur{page.px.data(), kPitch, kW, kH};
        const PictureView hist{history.data(), kPitch, kW, kH};
        const FrameRegion all{0, 0, kW - 1, kH - 1};
        const auto r = Tiles ? encode_tile_frame(tiles, lzw, FrameKind::rgb16, all, cur, hist,
                                                 out.data(), out.size())
                             : lzw.encode(FrameKind::rgb16, all, cur, hist, out.data(), out.size());
        bytes = r.frame_length;
    }
    state.counters["bytes"] = double(bytes);
}

BENCHMARK_TEMPLATE(BM_SceneSteps, false)->Name("SceneStep/lzw");
BENCHMARK_TEMPLATE(BM_SceneSteps, true)->Name("SceneStep/tiles");
BENCHMARK_TEMPLATE(BM_WholeScreen, false, false)->Name("WholeScreen/lzw");
BENCHMARK_TEMPLATE(BM_WholeScreen, true, false)->Name("WholeScreen/tiles");
BENCHMARK_TEMPLATE(BM_WholeScreen, false, true)->Name("WholeGradient/lzw");
BENCHMARK_TEMPLATE(BM_WholeScreen, true, true)->Name("WholeGradient/tiles");
BENCHMARK_TEMPLATE(BM_PageChange, false, true)->Name("PageInverted/lzw");
BENCHMARK_TEMPLATE(BM_PageChange, true, true)->Name("PageInverted/tiles");
BENCHMARK_TEMPLATE(BM_PageChange, false, false)->Name("PageChange/lzw");
BENCHMARK_TEMPLATE(BM_PageChange, true, false)->Name("PageChange/tiles");

} // namespace

BENCHMARK_MAIN();
