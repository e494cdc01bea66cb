// Viewer-side cost of one frame on an 800x480 16-bit screen: CRC, LZW decode, undoing the steps
// into the reference, copying the changed rows into a DIB-like bitmap (rows on 32-bit
// boundaries) and computing the window rectangle to invalidate. Receiving is left out (it is the
// link's wait, not processor work). Two streams: an animated panel (a moving box, a counter, a
// progress bar and a list selection, as a working device changes its screen) and whole frames of
// a busy picture (the first frame of a session, or one after a resynchronisation).
#include "client/turned_frames.h"
#include "link/frame_codec.h"
#include "viewer/session/screen_geometry.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace orv::link;
using namespace orv::session;
using orv::client::dib_row_bytes;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr unsigned W = 800, H = 480;

struct Pic {
    Bytes px = Bytes(size_t(W) * H * 2, 0);
    void fill(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint16_t v) {
        for (unsigned y = y0; y <= y1 && y < H; ++y)
            for (unsigned x = x0; x <= x1 && x < W; ++x) {
                px[(size_t(y) * W + x) * 2] = uint8_t(v);
                px[(size_t(y) * W + x) * 2 + 1] = uint8_t(v >> 8);
            }
    }
};

// Step k of the animated panel.
Pic panel(unsigned k) {
    Pic p;
    p.fill(0, 0, W - 1, H - 1, 0xC618);     // background
    p.fill(0, 0, W - 1, 27, 0x001F);        // title bar
    for (unsigned row = 0; row < 10; ++row) // list with a walking selection
        p.fill(10, 40 + row * 20, 390, 57 + row * 20, row == k % 10 ? 0x041F : 0xFFFF);
    p.fill(420, 60, 420 + (k * 7) % 360, 80, 0x07E0); // progress bar
    for (unsigned d = 0; d < 6; ++d)                  // counter digits
        p.fill(420 + d * 20, 120, 435 + d * 20, 150, uint16_t(((k >> d) & 1) ? 0 : 0xF800));
    const unsigned bx = (k * 12) % (W - 60); // moving box
    p.fill(bx, 300, bx + 59, 359, 0xF81F);
    return p;
}

Pic busy(uint32_t seed) {
    std::mt19937 rng(seed);
    Pic p = panel(seed);
    for (int i = 0; i < 400; ++i) {
        const unsigned x = rng() % W, y = rng() % H;
        p.fill(x, y, x + rng() % 40, y + rng() % 12, uint16_t(rng()));
    }
    return p;
}

// Bounding box of the pixels that differ.
std::optional<FrameRegion> changed(const Pic& a, const Pic& b) {
    int x0 = W, y0 = H, x1 = -1, y1 = -1;
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            const size_t i = (size_t(y) * W + x) * 2;
            if (a.px[i] != b.px[i] || a.px[i + 1] != b.px[i + 1]) {
                x0 = std::min<int>(x0, x), x1 = std::max<int>(x1, x);
                y0 = std::min<int>(y0, y), y1 = std::max<int>(y1, y);
            }
        }
    if (x1 < 0) return std::nullopt;
    return align_frame_region(FrameKind::rgb16,
                              {uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1)}, W, H);
}

std::vector<Bytes> encode_sequence(const std::vector<Pic>& pics) {
    FrameEncoder enc;
    Bytes history(size_t(W) * H * 2, 0);
    Pic prev;
    std::vector<Bytes> frames;
    for (const Pic& p : pics) {
        Bytes out(frame_buffer_size(W, H));
        auto r = enc.encode(FrameKind::rgb16, changed(prev, p), {p.px.data(), W * 2, W, H},
                            {history.data(), W * 2, W, H}, out.data(), out.size());
        out.resize(r.frame_length);
        frames.push_back(out);
        prev = p;
    }
    return frames;
}

// The viewer's work for a sequence of frames, one per iteration.
void run(benchmark::State& state, const std::vector<Bytes>& frames) {
    FrameDecoder dec(2 * size_t(W) * H * 2); // the viewer's receive room: two 16-bit frames
    Bytes reference(size_t(W) * H * 2, 0);
    const size_t stride = dib_row_bytes(W, 16);
    Bytes bitmap(stride * H, 0);
    size_t i = 0, bytes = 0;
    for (auto _ : state) {
        const Bytes& f = frames[i];
        i = (i + 1) % frames.size();
        std::optional<FrameRegion> region;
        if (dec.decode(FrameKind::rgb16, f.data(), f.size(), {reference.data(), W * 2, W, H},
                       &region) != FrameStatus::ok)
            state.SkipWithError("frame refused");
        if (region) {
            for (unsigned y = region->top; y <= region->bottom; ++y)
                std::memcpy(bitmap.data() + y * stride, reference.data() + size_t(y) * W * 2,
                            W * 2);
            const WindowRect r =
                mark_rect({region->left, region->top, region->right, region->bottom},
                          ViewPlacement{int(W), int(H), 90, 2, 10, 20, 28});
            benchmark::DoNotOptimize(r);
        }
        bytes += f.size();
        benchmark::ClobberMemory();
    }
    state.counters["frame_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_ViewerFrame_AnimatedPanel(benchmark::State& state) {
    static const std::vector<Bytes> frames = [] {
        std::vector<Pic> pics;
        for (unsigned k = 0; k < 61; ++k)
            pics.push_back(panel(k));
        auto f = encode_sequence(pics);
        f.erase(f.begin()); // the first, whole frame is measured below
        return f;
    }();
    run(state, frames);
}

void BM_ViewerFrame_WholeBusyScreen(benchmark::State& state) {
    static const std::vector<Bytes> frames = [] {
        std::vector<Bytes> all;
        for (uint32_t s = 1; s <= 4; ++s)
            all.push_back(encode_sequence({busy(s)})[0]);
        return all;
    }();
    run(state, frames);
}

} // namespace

BENCHMARK(BM_ViewerFrame_AnimatedPanel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerFrame_WholeBusyScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
