// Imaging library speed against the open codecs, in the same binary: JPEG encoding of an
// 800 x 480 UI-like screen against libjpeg's jpeg_compress (same AAN integer DCT, comparable
// quality, with and without 2 x 2 chroma subsampling), GIF encoding at 8 bits against giflib,
// BMP reading into an owned top-first copy, and the unscaled quarter turn of a 16-bit screen
// against a plain memcpy of the same bytes. A summary of the ratios the imaging path is held to
// ends the run.
#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/scale.h"
#include "imaging/stream.h"

#include "bench/median_reporter.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <gif_lib.h>
#include <jpeglib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace orv::img;

// The picture builder, the raw byte counts and the headers given to libjpeg and giflib all take
// their size from here, so both sides of a comparison keep working on the same picture when it
// changes.
constexpr int kW = 800, kH = 480;

// A screen of flat panels, a title bar gradient, button frames and text-like pixel clusters.
void ui_picture(ImageRecord& im, int depth) {
    im = ImageRecord{};
    im.width = kW, im.height = kH, im.depth = int8_t(depth), im.row_order = kTopFirst;
    // The row size must be known before the buffer is requested, because the buffer is row_bytes
    // times kH. It can exceed the bytes of kW pixels, so code that walks the rows steps by
    // row_bytes.
    im.row_bytes = aligned_row_bytes(kW, depth);
    image_set_pixels(im, uint32_t(im.row_bytes * kH));
    // The fixed start value gives the same picture on every call. The sequence advances once per
    // pixel whether or not text is drawn, so the 16-bit and 24-bit pictures have their dots in the
    // same places.
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t r = 212, g = 208, b = 200;
            // Testing the title bar first lets it run across the full width, above the white
            // panel. The gradients stay inside a byte: at x = 799 red is 10 + 199 = 209, green 36
            // + 99 = 135 and blue 106 + 133 = 239.
            if (y < 24)
                r = uint8_t(10 + x / 4), g = uint8_t(36 + x / 8), b = 106 + uint8_t(x / 6 % 140);
            else if (x > 600)
                r = 255, g = 255, b = 255;
            if ((x % 120 == 10 || x % 120 == 110) && y > 40 && y < 70) r = g = b = 64;
            seed = seed * 1103515245 + 12345;
            // Roughly one pixel in five turns black inside the text lines. The choice uses the
            // bits from 16 up because the low bits of a multiply-and-add sequence like this one
            // repeat after short periods.
            const bool text =
                y > 100 && y < 440 && (y % 20) < 11 && (x % 300) < 260 && (seed >> 16) % 5 == 0;
            if (text) r = g = b = 0;
            uint8_t* p = im.pixels + size_t(y) * im.row_bytes;
            // The bytes are stored blue first, which the libjpeg set-up has to turn round.
            if (depth == 24) p[3 * x] = b, p[3 * x + 1] = g, p[3 * x + 2] = r;
            if (depth == 16) {
                // Packs 5 bits of red, 6 of green and 5 of blue. The panel colour 212, 208, 200
                // gives 0xD000 | 0x0680 | 0x19 = 0xD699, stored low byte first as 99 D6.
                const unsigned v = (r & 0xF8u) << 8 | (g & 0xFCu) << 3 | b >> 3;
                p[2 * x] = uint8_t(v), p[2 * x + 1] = uint8_t(v >> 8);
            }
        }
}

void set_bytes(benchmark::State& state, size_t per_iteration) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(per_iteration));
}

void BM_JpegEncode_Ours(benchmark::State& state) {
    ImageHolder im;
    ui_picture(im.image, 24);
    // Argument 0 passes 1, the plain quality level; argument 1 passes 5, the same level with the
    // subsampling bit added.
    const int parameter = 1 | (state.range(0) ? 4 : 0);
    size_t size = 0;
    for (auto _ : state) {
        // A new output per pass keeps its set-up and release inside the measured time, as the
        // libjpeg loop does with its own buffer.
        ImageHolder out;
        out.image.coding = kJpegJfif;
        transcode(im.image, out.image, parameter);
        size = out.image.data_size;
        benchmark::DoNotOptimize(out.image.pixels);
    }
    state.counters["bytes_out"] = double(size);
    // Counts the 1,152,000 bytes of raw 24-bit pixels rather than the coded size, which has its
    // own counter.
    set_bytes(state, size_t(kW) * kH * 3);
}
BENCHMARK(BM_JpegEncode_Ours)->Arg(0)->Arg(1)->ArgName("subsample")->Unit(benchmark::kMillisecond);

void BM_JpegEncode_Libjpeg(benchmark::State& state) {
    ImageHolder im;
    ui_picture(im.image, 24);
    std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
    // Builds libjpeg's input before the timing starts: k = 0 reads offset 2, the red byte, and k =
    // 2 reads offset 0, the blue one. Row padding is dropped on the way, so a row of rgb is
    // exactly kW * 3 bytes.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int k = 0; k < 3; ++k)
                rgb[(size_t(y) * kW + x) * 3 + k] =
                    im.image.pixels[y * im.image.row_bytes + 3 * x + 2 - k];
    size_t size = 0;
    for (auto _ : state) {
        jpeg_compress_struct c{};
        jpeg_error_mgr err{};
        // The error handler has to be in place before the compressor is created, since creation
        // can already report errors through it.
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        unsigned char* out = nullptr;
        unsigned long out_size = 0;
        // With a null buffer libjpeg allocates the output itself and leaves it to the caller,
        // hence the free() after the compressor is destroyed.
        jpeg_mem_dest(&c, &out, &out_size);
        c.image_width = kW, c.image_height = kH, c.input_components = 3, c.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space set above and overwrite the quality, DCT
        // and sampling fields, so those are chosen after this call.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 75, TRUE); // the Annex K tables halved, as our quality level 1
        c.dct_method = JDCT_IFAST;
        const int luma = state.range(0) ? 2 : 1;
        // Chroma keeps a factor of 1, so a luma factor of 2 in both directions means 2 x 2
        // subsampling and 1 means none. It is set in both cases because libjpeg's default for
        // colour input is 2.
        c.comp_info[0].h_samp_factor = c.comp_info[0].v_samp_factor = luma;
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = rgb.data() + size_t(c.next_scanline) * kW * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        // Finishing flushes the last bytes and stores the final size, so out_size is read after
        // it.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        size = out_size;
        free(out);
    }
    state.counters["bytes_out"] = double(size);
    set_bytes(state, size_t(kW) * kH * 3);
}
BENCHMARK(BM_JpegEncode_Libjpeg)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("subsample")
    ->Unit(benchmark::kMillisecond);

// Both GIF benchmarks start from this picture, so they code the same indexes with the same
// palette.
void eight_bit(ImageRecord& im) {
    ui_picture(im, 24);
    operation(im, kOpDepth, 8);
}

void BM_GifEncode_Ours(benchmark::State& state) {
    ImageHolder im;
    eight_bit(im.image);
    size_t size = 0;
    for (auto _ : state) {
        ImageHolder coded;
        coded.image.coding = kLzwGif;
        transcode(im.image, coded.image);
        std::ostringstream out;
        // Writing the file and copying it out of the stream are part of the measured time, to
        // match giflib, which also produces a whole file.
        write_gif(out, coded.image);
        size = out.str().size();
    }
    state.counters["bytes_out"] = double(size);
    set_bytes(state, size_t(kW) * kH);
}
BENCHMARK(BM_GifEncode_Ours)->Unit(benchmark::kMillisecond);

int gif_to_memory(GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    // UserData is the vector handed to EGifOpen. giflib takes a returned count other than n as a
    // write error.
    out->insert(out->end(), data, data + n);
    return n;
}

void BM_GifEncode_Giflib(benchmark::State& state) {
    ImageHolder im;
    eight_bit(im.image);
    GifColorType colours[256];
    // The palette holds blue, green, red triples while giflib wants red first, so the offsets run
    // 2, 1, 0.
    for (int i = 0; i < 256; ++i)
        colours[i] = {im.image.palette[3 * i + 2], im.image.palette[3 * i + 1],
                      im.image.palette[3 * i]};
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, gif_to_memory, &error);
        // giflib copies the map when the screen descriptor is written, so this one stays ours and
        // is freed after the file is closed.
        ColorMapObject* map = GifMakeMapObject(256, colours);
        EGifPutScreenDesc(gif, kW, kH, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, kW, kH, false, nullptr);
        for (int y = 0; y < kH; ++y)
            EGifPutLine(gif, im.image.pixels + size_t(y) * im.image.row_bytes, kW);
        // Closing writes the trailer and releases the handle, so the size is taken afterwards.
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        size = out.size();
    }
    state.counters["bytes_out"] = double(size);
    set_bytes(state, size_t(kW) * kH);
}
BENCHMARK(BM_GifEncode_Giflib)->Unit(benchmark::kMillisecond);

void BM_BmpRead(benchmark::State& state) {
    ImageHolder im;
    ui_picture(im.image, int(state.range(0)));
    std::ostringstream out;
    write_bmp(out, im.image);
    const std::string file = out.str();
    for (auto _ : state) {
        ImageStream s;
        open_bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size(), s);
        ImageHolder read_image, raw;
        read(s, read_image.image);
        // Asking for raw coding produces the separate pixel copy being measured; the stream is
        // closed once that copy is made.
        raw.image.coding = kRaw;
        transcode(read_image.image, raw.image);
        benchmark::DoNotOptimize(raw.image.pixels);
        close(s);
    }
    set_bytes(state, file.size());
}
BENCHMARK(BM_BmpRead)->Arg(24)->Arg(16)->ArgName("depth")->Unit(benchmark::kMicrosecond);

void BM_Rotate90_16(benchmark::State& state) {
    ImageHolder im;
    ui_picture(im.image, 16);
    std::vector<uint8_t> target(size_t(aligned_row_bytes(kH, 16)) * kW);
    ScaleRequest q;
    // A quarter turn swaps the sides: 800 x 480 becomes 480 wide and 800 high, and the target
    // buffer is sized with those rows.
    q.target_width = kH, q.target_height = kW, q.rotation = 90, q.target_pixels = target.data();
    for (auto _ : state) {
        scale(im.image, q, 1);
        benchmark::DoNotOptimize(target.data());
    }
    set_bytes(state, im.image.data_size);
}
BENCHMARK(BM_Rotate90_16)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_16(benchmark::State& state) {
    ImageHolder im;
    ui_picture(im.image, 16);
    std::vector<uint8_t> target(im.image.data_size);
    for (auto _ : state) {
        std::memcpy(target.data(), im.image.pixels, im.image.data_size);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler assume the copied memory is read, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    set_bytes(state, im.image.data_size);
}
BENCHMARK(BM_Memcpy_16)->Unit(benchmark::kMicrosecond);

orv::bench::MedianReporter g_reporter;

// Prints a / b with its goal (none when 0): at least `goal` (above) or at most it.
void print_ratio(const char* what, const std::string& a, const std::string& b, double goal,
                 bool above) {
    const double ta = g_reporter.median(a), tb = g_reporter.median(b);
    // A time that is missing or zero on either side skips the line, which also avoids a division
    // by zero.
    if (ta <= 0 || tb <= 0) return;
    const double ratio = ta / tb;
    if (goal <= 0) {
        std::printf("  %-46s %6.2f\n", what, ratio);
        return;
    }
    // With 6 ms against 2 ms the ratio is 3.00, which meets a goal of 3.0 in both directions
    // because the bounds are inclusive.
    const bool met = above ? ratio >= goal : ratio <= goal;
    std::printf("  %-46s %6.2f  (goal %s %.2f) %s\n", what, ratio, above ? ">=" : "<=", goal,
                met ? "met" : "MISSED");
}

} // namespace

// Runs the benchmarks through g_reporter and then looks the medians up by name, so the strings
// below must match the registered names including the "/subsample:" suffix. A missed goal is
// printed but leaves the exit code at 0.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&g_reporter);
    std::printf("\nRatios (CPU time, median of the repetitions):\n");
    print_ratio("JPEG encode, libjpeg time / ours", "BM_JpegEncode_Libjpeg/subsample:0",
                "BM_JpegEncode_Ours/subsample:0", 0, true);
    // The goal of 0.5 allows our encoder up to twice libjpeg's time.
    print_ratio("JPEG encode 2x2 subsampled, libjpeg / ours", "BM_JpegEncode_Libjpeg/subsample:1",
                "BM_JpegEncode_Ours/subsample:1", 0.5, true);
    print_ratio("GIF encode 8-bit, giflib time / ours", "BM_GifEncode_Giflib", "BM_GifEncode_Ours",
                0, true);
    print_ratio("quarter turn 800x480x16 / memcpy of it", "BM_Rotate90_16", "BM_Memcpy_16", 3.0,
                false);
    benchmark::Shutdown();
    return 0;
}
