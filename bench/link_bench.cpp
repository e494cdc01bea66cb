// Frame path benchmarks: LZW G and T encode and decode, and whole frames per kind, on a 240x320
// screen with a 10 % changed region, an 800x480 first frame of a user interface, 800x480 noise
// and a 1920x1080 zero screen. libtiff's LZW (a one-strip 8-bit TIFF in memory) and giflib's
// LZW (a 4-bit GIF in memory) run on the same bytes as anchors. Throughput counts raw input
// bytes. At the end a summary prints the ratios the frame path is held to, and the set-up
// cross-checks our streams against both libraries' decoders and theirs against ours.
#include "link/frame_codec.h"
#include "link/lzw.h"

#include "bench/median_reporter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace orv::link;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- screens ---------------------------------------------------------------------------------

// A palette-index picture that looks like a user interface: desktop, windows with title bars
// and borders, lines of "text" and a few icons.
struct IndexPic {
    unsigned w, h;
    // One index per byte, row after row without padding, so pixel (x, y) is at y * w + x.
    Bytes px;
    // Both corners are included, so rect(8, 8, 39, 39, v) paints 32 x 32 pixels. Whatever lies
    // past the right or bottom edge is cut off.
    void rect(unsigned x0, unsigned y0, unsigned x1, unsigned y1, uint8_t v) {
        for (unsigned y = y0; y <= y1 && y < h; ++y)
            for (unsigned x = x0; x <= x1 && x < w; ++x)
                px[y * w + x] = v;
    }
    void window(std::mt19937& rng, unsigned x0, unsigned y0, unsigned ww, unsigned wh) {
        // The three rectangles are painted from the outside in: the whole window, a title bar of
        // 14 rows, then the white-index client area two pixels in. The frame colour left uncovered
        // between them forms the borders.
        rect(x0, y0, x0 + ww, y0 + wh, 7);
        rect(x0 + 1, y0 + 1, x0 + ww - 1, y0 + 14, 4);
        rect(x0 + 2, y0 + 16, x0 + ww - 2, y0 + wh - 2, 15);
        for (unsigned ty = y0 + 20; ty + 9 < y0 + wh; ty += 12)
            for (unsigned tx = x0 + 4; tx + 6 < x0 + ww - 4; tx += 6)
                if (rng() % 5 != 0)
                    for (unsigned k = 0; k < 12; ++k)
                        if (rng() % 3 == 0) px[(ty + k % 8) * w + tx + k % 5] = 0;
    }
};

// Paints from back to front: desktop index 3, task bar, four windows that may overlap, then six
// icons on top. Width and height must be at least 3, or a remainder below divides by zero; the
// smallest screen used here is 80 x 48.
IndexPic ui_screen(unsigned w, unsigned h, uint32_t seed) {
    std::mt19937 rng(seed);
    IndexPic p{w, h, Bytes(size_t(w) * h, 3)};
    p.rect(0, h - 24, w - 1, h - 1, 8); // task bar
    for (int k = 0; k < 4; ++k)
        p.window(rng, rng() % (w / 2), rng() % (h / 2), w / 3 + rng() % (w / 3),
                 h / 4 + rng() % (h / 3));
    // The icons are 32 pixels square and 40 apart, so the last one covers rows 208 to 239; on the
    // 48-row screen the lower ones are clipped.
    for (int k = 0; k < 6; ++k)
        p.rect(8, 8 + 40 * k, 39, 39 + 40 * k, uint8_t(rng() % 16));
    return p;
}

uint16_t color16(uint8_t i) {
    static const uint16_t pal[16] = {0x0000, 0x0010, 0x0400, 0x0410, 0x8000, 0x8010,
                                     0x8400, 0x8410, 0xC618, 0x001F, 0x07E0, 0x07FF,
                                     0xF800, 0xF81F, 0xFFE0, 0xFFFF};
    // The low four bits choose the base colour and the high four alter it, so indexes from 16 up
    // still get colours of their own. Index 0x17 gives 0x8410 ^ 0x0841 = 0x8C51; indexes below 16
    // pass through unchanged.
    return uint16_t(pal[i & 15] ^ ((i >> 4) * 0x0841));
}

// The picture in a frame kind's layout.
Bytes to_layout(FrameKind kind, const IndexPic& p) {
    const size_t pitch = frame_row_bytes(kind, p.w);
    // The buffer has to start at zero because the packed kinds OR their pixels into shared bytes.
    Bytes out(pitch * p.h, 0);
    for (unsigned y = 0; y < p.h; ++y)
        for (unsigned x = 0; x < p.w; ++x) {
            const uint8_t i = p.px[y * p.w + x];
            uint8_t* row = out.data() + y * pitch;
            switch (kind) {
            case FrameKind::rgb16:
                // The low byte goes first: 0x8410 is stored as 10 84.
                row[2 * x] = uint8_t(color16(i));
                row[2 * x + 1] = uint8_t(color16(i) >> 8);
                break;
            case FrameKind::index8:
                row[x] = i;
                break;
            case FrameKind::index4:
                // The even pixel takes the high half of the byte, so indexes 1 and 2 become 0x12.
                row[x / 2] |= uint8_t((i & 15) << ((x & 1) ? 0 : 4));
                break;
            case FrameKind::irgb4:
                // Goes through the 16-bit colour first, so this kind shows the same picture as
                // rgb16, reduced to what irgb_index can tell apart.
                row[x / 2] |= uint8_t(irgb_index(color16(i)) << ((x & 1) ? 0 : 4));
                break;
            default:
                // Handles index2 and alternate alike: four pixels per byte, the first in the top
                // bits. Indexes 1, 2, 3, 0 become 0x6C; larger indexes keep just their low two
                // bits.
                row[x / 4] |= uint8_t((i & 3) << (6 - 2 * (x & 3)));
                break;
            }
        }
    return out;
}

// ---- a frame case: two screens A and B of one kind ---------------------------------------------

struct FrameCase {
    // Also the tail of the benchmark names, by which the summary finds the times again, so it must
    // be unique.
    std::string name;
    FrameKind kind;
    unsigned w, h;
    Bytes a, b;       // the frame codes B against A
    Bytes frame;      // one encoded frame (header and payload)
    FrameRegion sent; // the region it covers
    Bytes symbols;    // the LZW stage's input: its symbols, one per byte
    LzwParams params; // the LZW stage's parameters
    size_t raw = 0;   // raw bytes of the region sent
};

// Encodes B against A once, then decodes the payload with the LZW decoder alone to recover the
// symbols. The stage benchmarks thus run on exactly what the LZW stage saw inside the frame, which
// makes the stage time a fair base for the whole-frame time.
FrameCase make_case(std::string name, FrameKind kind, unsigned w, unsigned h, Bytes a, Bytes b) {
    FrameCase c{std::move(name), kind, w, h, std::move(a), std::move(b), {}, {}, {}, {}, 0};
    const size_t pitch = frame_row_bytes(kind, w);
    // The encoder gets a copy as its history, so c.a still holds screen A when the benchmarks
    // start from it.
    Bytes hist = c.a;
    c.frame.resize(frame_buffer_size(w, h));
    FrameEncoder enc;
    // The region's right and bottom are included in it, hence the - 1 here and the + 1 wherever
    // its size is computed.
    const FrameRegion full{0, 0, uint16_t(w - 1), uint16_t(h - 1)};
    const auto r = enc.encode(kind, full, {c.b.data(), pitch, w, h}, {hist.data(), pitch, w, h},
                              c.frame.data(), c.frame.size());
    // The buffer was allocated for the largest frame; cutting it to the real length lets
    // frame.size() serve as the frame's length later.
    c.frame.resize(r.frame_length);
    // When the encoder names no region of its own, the full screen is taken.
    c.sent = r.sent.value_or(full);
    // The packed kinds are coded as nibbles with the G parameters, two symbols to a byte. rgb16
    // and index8 are coded as whole bytes with the T parameters.
    const bool nib = kind != FrameKind::rgb16 && kind != FrameKind::index8;
    c.params = nib ? kLzwFrameG : kLzwFrameT;
    const size_t nb = frame_row_bytes(kind, c.sent.right - c.sent.left + 1u);
    // Columns 60 to 155 and rows 100 to 179, for example, make 96 columns and 80 rows, so raw is
    // the row bytes of 96 pixels times 80.
    c.raw = nb * (c.sent.bottom - c.sent.top + 1u);
    c.symbols.resize(nib ? 2 * c.raw : c.raw);
    LzwDecoder dec;
    const FrameHeader hd = decode_frame_header(c.frame.data());
    // The payload starts after the 20 header bytes, and its length comes from the header.
    dec.decode(c.params, c.frame.data() + 20, hd.data_length, c.symbols.data(), c.symbols.size());
    return c;
}

// ---- libtiff in memory -------------------------------------------------------------------------

struct MemFile {
    Bytes data;
    toff_t pos = 0;
};

// Copies what is left and returns that count: with 100 bytes in the file and pos at 90, a request
// for 20 gives 10. The difference is taken in signed numbers, so a position past the end turns
// negative and is raised to 0.
tsize_t mem_read(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    const tsize_t k =
        std::max<tsize_t>(0, std::min<tsize_t>(n, tsize_t(f->data.size()) - tsize_t(f->pos)));
    std::memcpy(buf, f->data.data() + f->pos, size_t(k));
    f->pos += toff_t(k);
    return k;
}
tsize_t mem_write(thandle_t h, tdata_t buf, tsize_t n) {
    auto* f = static_cast<MemFile*>(h);
    // The file grows only when the write passes its end, so libtiff can go back and overwrite
    // offsets it wrote earlier. After a seek past the end, the gap is filled with zeros.
    if (f->pos + toff_t(n) > f->data.size()) f->data.resize(size_t(f->pos + toff_t(n)));
    std::memcpy(f->data.data() + f->pos, buf, size_t(n));
    f->pos += toff_t(n);
    return n;
}
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemFile*>(h);
    // Seeking moves the position without changing the size; anything other than SEEK_SET and
    // SEEK_CUR counts from the end.
    f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->data.size() + off;
    return f->pos;
}
int mem_close(thandle_t) {
    // The MemFile belongs to the caller and keeps its bytes after TIFFClose, so there is nothing
    // to release.
    return 0;
}
toff_t mem_size(thandle_t h) {
    return static_cast<MemFile*>(h)->data.size();
}
int mem_map(thandle_t, tdata_t*, toff_t*) {
    // Returning 0 says that mapping is not available, which makes libtiff read through mem_read
    // instead.
    return 0;
}
void mem_unmap(thandle_t, tdata_t, toff_t) {}

TIFF* tiff_open(MemFile& f, const char* mode) {
    // Rewinding lets the same MemFile be written and then opened again for reading. The handle
    // keeps the address of f, so f must not move or die before TIFFClose.
    f.pos = 0;
    return TIFFClientOpen("mem", mode, &f, mem_read, mem_write, mem_seek, mem_close, mem_size,
                          mem_map, mem_unmap);
}

// One strip of `rows` rows of `width` 8-bit samples.
void tiff_fields(TIFF* t, unsigned width, unsigned rows) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // As many rows per strip as the image has puts everything in strip 0, the one strip the other
    // functions access. No predictor is set, so the LZW coder works on the bytes as they are.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
}

// A TIFF whose strip is `raw` as it stands (an LZW stream of ours), or encoded by libtiff.
MemFile tiff_file(const Bytes& data, unsigned width, unsigned rows, bool raw) {
    MemFile f;
    TIFF* t = tiff_open(f, "w");
    tiff_fields(t, width, rows);
    // The raw call stores the bytes untouched under a header that says LZW, which is how a stream
    // of ours gets in front of libtiff's decoder.
    if (raw)
        TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
    else
        TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(data.data()), tmsize_t(data.size()));
    // Closing writes the directory, so f is a complete file only after this.
    TIFFClose(t);
    return f;
}

Bytes tiff_strip_of(MemFile& f) {
    TIFF* t = tiff_open(f, "r");
    // This is the size of the strip as stored, still compressed, not the size it decodes to.
    Bytes raw(size_t(TIFFRawStripSize(t, 0)));
    TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(t);
    return raw;
}

// ---- giflib in memory --------------------------------------------------------------------------

int gif_write(GifFileType* g, const GifByteType* p, int n) {
    auto* f = static_cast<MemFile*>(g->UserData);
    // Appends at the end and ignores pos, which serves the reading side alone.
    f->data.insert(f->data.end(), p, p + n);
    return n;
}
int gif_read(GifFileType* g, GifByteType* p, int n) {
    // Shares the clamping of mem_read, so a truncated file shows up in giflib as a short read.
    return int(mem_read(static_cast<MemFile*>(g->UserData), p, n));
}

ColorMapObject* gif_map() {
    // Built on the first call and then shared for the rest of the run, which works because giflib
    // copies the map into the file it writes. The 16 entries match 4-bit pixels; the colours
    // themselves do not affect the LZW data.
    static ColorMapObject* m = [] {
        GifColorType c[16];
        for (int i = 0; i < 16; ++i)
            c[i] = {uint8_t(i * 16), uint8_t(i * 8), uint8_t(i * 4)};
        return GifMakeMapObject(16, c);
    }();
    return m;
}

void gif_encode(MemFile& f, Bytes& pixels, unsigned width, unsigned rows) {
    // Clearing keeps the capacity, so repeated encoding into the same MemFile soon stops
    // allocating.
    f.data.clear();
    int err = 0;
    GifFileType* g = EGifOpen(&f, gif_write, &err);
    EGifPutScreenDesc(g, int(width), int(rows), 4, 0, gif_map());
    EGifPutImageDesc(g, 0, 0, int(width), int(rows), false, nullptr);
    // One call covers the whole picture, because giflib counts pixels against width times rows
    // rather than by line. The vector must therefore hold exactly that many. It is not const
    // because giflib may mask the pixels in place.
    EGifPutLine(g, pixels.data(), int(pixels.size()));
    EGifCloseFile(g, &err);
}

bool gif_decode(MemFile& f, Bytes& pixels) {
    f.pos = 0;
    int err = 0;
    GifFileType* g = DGifOpen(&f, gif_read, &err);
    GifRecordType type;
    // The chain stops at the first failure, so a null handle is not used. The image must be the
    // first record, which holds for the files made here since they contain no extension blocks.
    bool ok = g && DGifGetRecordType(g, &type) == GIF_OK && type == IMAGE_DESC_RECORD_TYPE &&
              DGifGetImageDesc(g) == GIF_OK;
    // The caller sizes the vector to the whole picture beforehand; its size tells giflib how many
    // pixels to deliver.
    if (ok) ok = DGifGetLine(g, pixels.data(), int(pixels.size())) == GIF_OK;
    if (g) DGifCloseFile(g, &err);
    return ok;
}

// A 4-bit GIF around one of our G streams (without the frame prefix), in 255-byte sub-blocks.
MemFile gif_around(const Bytes& stream, unsigned width, unsigned rows) {
    MemFile f;
    Bytes blank(size_t(width) * rows, 0);
    gif_encode(f, blank, width, rows); // a valid file to cut
    // Header, screen, colour table (13 + 48) and the image descriptor (10), then our data.
    f.data.resize(13 + 48 + 10);
    // The LZW minimum code size, which has to agree with the lzw_gif(4) parameters the stream was
    // made with.
    f.data.push_back(4);
    // A sub-block is a count byte followed by up to 255 data bytes, so a stream of 600 bytes is
    // split into 255, 255 and 90.
    for (size_t i = 0; i < stream.size(); i += 255) {
        const size_t k = std::min<size_t>(255, stream.size() - i);
        f.data.push_back(uint8_t(k));
        f.data.insert(f.data.end(), stream.begin() + long(i), stream.begin() + long(i + k));
    }
    // An empty sub-block ends the image data, and the semicolon is the GIF trailer.
    f.data.push_back(0);
    f.data.push_back(';');
    return f;
}

// ---- results and ratios ------------------------------------------------------------------------

orv::bench::MedianReporter g_reporter;

// Prints other / ours in median CPU time (how many times faster ours is; CPU time because the
// machine is shared); goal 0 means no goal.
void print_ratio(const std::string& what, const std::string& ours, const std::string& other,
                 double goal) {
    const double t_ours = g_reporter.median(ours), t_other = g_reporter.median(other);
    // Benchmarks left out by a filter on the command line have no usable time, so their ratio is
    // skipped.
    if (t_ours <= 0 || t_other <= 0) return;
    // With 2 ms for ours and 5 ms for the other the ratio is 2.50; a larger value is better for
    // us.
    const double ratio = t_other / t_ours;
    if (goal > 0)
        std::printf("  %-46s %6.2f  (goal >= %.2f) %s\n", what.c_str(), ratio, goal,
                    ratio >= goal ? "met" : "MISSED");
    else
        std::printf("  %-46s %6.2f\n", what.c_str(), ratio);
}

} // namespace

// Works in a fixed order: build the cases, register the frame benchmarks, build and cross-check
// the anchors, register the LZW benchmarks, run, print the ratios. The benchmarks hold pointers
// into cases and anchors, so both vectors must be complete before anything is registered on them
// and must outlive the run.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Silences libtiff's warnings; its errors are still reported.
    TIFFSetWarningHandler(nullptr);

    // The four screens of 16-bit pixels, and the other kinds on the 240x320 delta.
    const IndexPic s240 = ui_screen(240, 320, 1);
    IndexPic s240b = s240;
    std::mt19937 rng(5);
    s240b.rect(60, 100, 155, 179, 7); // a 96 x 80 dialog: 10 % of the screen
    // Both corners are included, so 95 and 79 give 96 x 80 = 7,680 of the 76,800 pixels, which is
    // 10 %.
    s240b.window(rng, 60, 100, 95, 79);
    const IndexPic ui800 = ui_screen(800, 480, 2);
    Bytes noise16(800 * 480 * 2);
    for (auto& v : noise16)
        v = uint8_t(rng());
    // The first four entries must stay the rgb16 ones, since the anchors below are taken from them
    // by position.
    std::vector<FrameCase> cases;
    cases.push_back(make_case("rgb16/delta240", FrameKind::rgb16, 240, 320,
                              to_layout(FrameKind::rgb16, s240),
                              to_layout(FrameKind::rgb16, s240b)));
    cases.push_back(make_case("rgb16/ui800", FrameKind::rgb16, 800, 480, Bytes(800 * 480 * 2),
                              to_layout(FrameKind::rgb16, ui800)));
    cases.push_back(
        make_case("rgb16/noise800", FrameKind::rgb16, 800, 480, Bytes(800 * 480 * 2), noise16));
    cases.push_back(make_case("rgb16/zeros1080", FrameKind::rgb16, 1920, 1080,
                              Bytes(1920 * 1080 * 2), Bytes(1920 * 1080 * 2)));
    for (FrameKind k :
         {FrameKind::index8, FrameKind::index4, FrameKind::index2, FrameKind::irgb4}) {
        // Indexed by the numeric value of the kind, so the order has to follow the enumeration;
        // the empty entry fills place 0, which this loop does not use.
        static const char* names[] = {"", "index8", "index4", "index2", "irgb4"};
        cases.push_back(make_case(std::string(names[int(k)]) + "/delta240", k, 240, 320,
                                  to_layout(k, s240), to_layout(k, s240b)));
    }
    {
        IndexPic alt = ui_screen(80, 48, 9), alt2 = alt;
        alt2.rect(10, 10, 40, 30, 1);
        cases.push_back(make_case("alternate/delta", FrameKind::alternate, 80, 48,
                                  to_layout(FrameKind::alternate, alt),
                                  to_layout(FrameKind::alternate, alt2)));
    }

    // Being static, these can be used inside the lambdas without a capture. The benchmarks run one
    // after another and share them, so buffers and tables are not set up again for each one.
    static LzwEncoder lzw_enc;
    static LzwDecoder lzw_dec;
    static FrameEncoder frame_enc;
    static FrameDecoder frame_dec(std::numeric_limits<size_t>::max()); // every case's frame
    for (auto& c : cases) {
        // A pointer is captured rather than a copy, which avoids duplicating the screens; it stays
        // valid because cases no longer grows.
        FrameCase* cp = &c;
        benchmark::RegisterBenchmark(
            ("frame_encode/" + c.name).c_str(), [cp](benchmark::State& st) {
                const size_t pitch = frame_row_bytes(cp->kind, cp->w);
                // The history starts as screen A, so the first frame has to code B, which is why
                // odd starts as false.
                Bytes hist = cp->a, out(frame_buffer_size(cp->w, cp->h));
                const FrameRegion full{0, 0, uint16_t(cp->w - 1), uint16_t(cp->h - 1)};
                bool odd = false;
                for (auto _ : st) {
                    // History alternates between A and B, so every frame codes the same delta.
                    const Bytes& cur = odd ? cp->a : cp->b;
                    odd = !odd;
                    auto r = frame_enc.encode(cp->kind, full, {cur.data(), pitch, cp->w, cp->h},
                                              {hist.data(), pitch, cp->w, cp->h}, out.data(),
                                              out.size());
                    benchmark::DoNotOptimize(r);
                }
                // Encoding counts the full screen, because that is the input handed to the
                // encoder. Decoding counts the region sent, so the two throughput figures are not
                // directly comparable for a small change.
                st.SetBytesProcessed(int64_t(st.iterations()) *
                                     int64_t(frame_row_bytes(cp->kind, cp->w) * cp->h));
            });
        benchmark::RegisterBenchmark(
            ("frame_stage_encode/" + c.name).c_str(), [cp](benchmark::State& st) {
                // This benchmark times the LZW coder alone on the recorded symbols, as the base
                // for the frame_encode ratio.
                Bytes out(cp->symbols.size() * 2 + 64);
                for (auto _ : st) {
                    auto r = lzw_encode(lzw_enc, cp->params, cp->symbols.data(), cp->symbols.size(),
                                        out.data(), out.size());
                    benchmark::DoNotOptimize(r);
                }
                st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(cp->raw));
            });
        benchmark::RegisterBenchmark(
            ("frame_decode/" + c.name).c_str(), [cp](benchmark::State& st) {
                const size_t pitch = frame_row_bytes(cp->kind, cp->w);
                // The reference starts as screen A and is not reset between passes, so later
                // passes apply the same frame to the result of the one before.
                Bytes ref = cp->a;
                for (auto _ : st) {
                    auto r = frame_dec.decode(cp->kind, cp->frame.data(), cp->frame.size(),
                                              {ref.data(), pitch, cp->w, cp->h});
                    if (r != FrameStatus::ok) st.SkipWithError("frame rejected");
                }
                st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(cp->raw));
            });
        benchmark::RegisterBenchmark(
            ("frame_stage_decode/" + c.name).c_str(), [cp](benchmark::State& st) {
                Bytes out(cp->symbols.size());
                // The header is decoded outside the loop, so the measured time is the LZW
                // decoder's alone.
                const FrameHeader h = decode_frame_header(cp->frame.data());
                for (auto _ : st) {
                    auto r = lzw_dec.decode(cp->params, cp->frame.data() + 20, h.data_length,
                                            out.data(), out.size());
                    benchmark::DoNotOptimize(r);
                }
                st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(cp->raw));
            });
    }

    // LZW against the anchors on the four 16-bit inputs: T on the bytes, G on their nibbles.
    struct Anchor {
        std::string input;
        // The nibbles are the same data as the bytes, split in two for the 4-bit coder. The two
        // streams are our encoder's output and the input of our decode benchmarks.
        Bytes bytes, nibbles, t_stream, g_stream;
        unsigned width, rows; // the TIFF strip's and GIF's shape: rows of the screen
        MemFile tiff, gif;
    };
    static std::vector<Anchor> anchors;
    anchors.reserve(4);
    bool cross_ok = true;
    for (int i = 0; i < 4; ++i) {
        const FrameCase& c = cases[size_t(i)];
        Anchor a;
        // Removes the six characters of "rgb16/", leaving names such as "delta240", which the
        // goals in the summary are compared with.
        a.input = c.name.substr(6);
        a.bytes = c.symbols;
        a.rows = c.sent.bottom - c.sent.top + 1u;
        // The width counts bytes, not pixels. The division is exact because the symbol count is
        // the region's row bytes times its rows.
        a.width = unsigned(a.bytes.size() / a.rows);
        // The high half comes first: 0xA5 becomes 10 and then 5. A GIF row is therefore twice as
        // wide as the TIFF row.
        for (uint8_t b : a.bytes) {
            a.nibbles.push_back(b >> 4);
            a.nibbles.push_back(b & 15);
        }
        // TIFF and GIF codes have at most 12 bits, so even one code per symbol costs 1.5 bytes;
        // two bytes per symbol plus 64 leave room for the control codes too.
        a.t_stream.resize(a.bytes.size() * 2 + 64);
        // The encoder writes into the oversized buffer first, and the length it returns then cuts
        // the stream to size. The plain TIFF parameters are used instead of the frame ones, so
        // that libtiff can read the result.
        a.t_stream.resize(lzw_encode(lzw_enc, kLzwTiff, a.bytes.data(), a.bytes.size(),
                                     a.t_stream.data(), a.t_stream.size())
                              .length);
        a.g_stream.resize(a.nibbles.size() * 2 + 64);
        a.g_stream.resize(lzw_encode(lzw_enc, lzw_gif(4), a.nibbles.data(), a.nibbles.size(),
                                     a.g_stream.data(), a.g_stream.size())
                              .length);
        a.tiff = tiff_file(a.bytes, a.width, a.rows, false);
        gif_encode(a.gif, a.nibbles, 2 * a.width, a.rows);

        // Cross-checks: libtiff reads our stream, we read libtiff's; giflib reads ours.
        Bytes back(a.bytes.size());
        MemFile ours = tiff_file(a.t_stream, a.width, a.rows, true);
        TIFF* t = tiff_open(ours, "r");
        // Both the full decoded size and equal contents are required, so a stream that stops early
        // does not pass.
        const bool tiff_reads_ours =
            TIFFReadEncodedStrip(t, 0, back.data(), tmsize_t(back.size())) ==
                tmsize_t(back.size()) &&
            back == a.bytes;
        TIFFClose(t);
        const Bytes theirs = tiff_strip_of(a.tiff);
        // The buffer still holds the right bytes from the previous check; clearing it keeps a
        // decoder that writes nothing from passing.
        std::fill(back.begin(), back.end(), 0);
        const auto d =
            lzw_dec.decode(kLzwTiff, theirs.data(), theirs.size(), back.data(), back.size());
        const bool we_read_tiff =
            d.status == LzwStatus::ok && d.produced == back.size() && back == a.bytes;
        // The stream is wrapped in a GIF file of the anchor's own shape, since giflib has no call
        // that takes a bare LZW stream.
        MemFile g = gif_around(a.g_stream, 2 * a.width, a.rows);
        Bytes gback(a.nibbles.size());
        const bool gif_reads_ours = gif_decode(g, gback) && gback == a.nibbles;
        std::printf("cross-check %-10s libtiff reads ours: %s, we read libtiff: %s, giflib reads "
                    "ours: %s\n",
                    a.input.c_str(), tiff_reads_ours ? "yes" : "NO", we_read_tiff ? "yes" : "NO",
                    gif_reads_ours ? "yes" : "NO");
        // A failure is remembered and the run goes on, so the benchmarks still report; the result
        // decides the exit code at the end.
        cross_ok = cross_ok && tiff_reads_ours && we_read_tiff && gif_reads_ours;
        anchors.push_back(std::move(a));
    }
    for (auto& a : anchors) {
        Anchor* ap = &a;
        // Throughput refers to the original bytes for the nibble coders as well, so T and G
        // figures share one scale.
        const int64_t raw = int64_t(a.bytes.size());
        benchmark::RegisterBenchmark(
            ("lzw_t_encode/" + a.input).c_str(), [ap, raw](benchmark::State& st) {
                Bytes out(ap->bytes.size() * 2 + 64);
                for (auto _ : st)
                    benchmark::DoNotOptimize(lzw_encode(lzw_enc, kLzwTiff, ap->bytes.data(),
                                                        ap->bytes.size(), out.data(), out.size()));
                st.SetBytesProcessed(st.iterations() * raw);
            });
        benchmark::RegisterBenchmark(
            ("tiff_encode/" + a.input).c_str(), [ap, raw](benchmark::State& st) {
                for (auto _ : st) {
                    // Opening, setting the fields and closing stay outside the clock, so that the
                    // strip encoding is compared with our bare encoder. The reserve keeps growth
                    // of the vector out of it as well.
                    st.PauseTiming();
                    MemFile f;
                    f.data.reserve(ap->bytes.size() * 2);
                    TIFF* t = tiff_open(f, "w");
                    tiff_fields(t, ap->width, ap->rows);
                    st.ResumeTiming();
                    TIFFWriteEncodedStrip(t, 0, ap->bytes.data(), tmsize_t(ap->bytes.size()));
                    st.PauseTiming();
                    TIFFClose(t);
                    st.ResumeTiming();
                }
                st.SetBytesProcessed(st.iterations() * raw);
            });
        benchmark::RegisterBenchmark(
            ("lzw_t_decode/" + a.input).c_str(), [ap, raw](benchmark::State& st) {
                Bytes out(ap->bytes.size());
                for (auto _ : st)
                    benchmark::DoNotOptimize(lzw_dec.decode(kLzwTiff, ap->t_stream.data(),
                                                            ap->t_stream.size(), out.data(),
                                                            out.size()));
                st.SetBytesProcessed(st.iterations() * raw);
            });
        benchmark::RegisterBenchmark(
            ("tiff_decode/" + a.input).c_str(), [ap, raw](benchmark::State& st) {
                Bytes out(ap->bytes.size());
                for (auto _ : st) {
                    st.PauseTiming();
                    // A fresh handle per pass makes libtiff load and decode the strip again; the
                    // load through mem_read is inside the measured time.
                    TIFF* t = tiff_open(ap->tiff, "r");
                    st.ResumeTiming();
                    TIFFReadEncodedStrip(t, 0, out.data(), tmsize_t(out.size()));
                    st.PauseTiming();
                    TIFFClose(t);
                    st.ResumeTiming();
                }
                st.SetBytesProcessed(st.iterations() * raw);
            });
        benchmark::RegisterBenchmark(
            ("lzw_g_encode/" + a.input).c_str(), [ap, raw](benchmark::State& st) {
                Bytes out(ap->nibbles.size() * 2 + 64);
                for (auto _ : st)
                    benchmark::DoNotOptimize(lzw_encode(lzw_enc, lzw_gif(4), ap->nibbles.data(),
                                                        ap->nibbles.size(), out.data(),
                                                        out.size()));
                st.SetBytesProcessed(st.iterations() * raw);
            });
        benchmark::RegisterBenchmark(("gif_encode/" + a.input).c_str(),
                                     [ap, raw](benchmark::State& st) {
                                         MemFile f;
                                         // gif_encode needs pixels it may modify, so it works on a
                                         // copy and the anchor's nibbles stay intact.
                                         Bytes px = ap->nibbles;
                                         for (auto _ : st)
                                             gif_encode(f, px, 2 * ap->width, ap->rows);
                                         st.SetBytesProcessed(st.iterations() * raw);
                                     });
        benchmark::RegisterBenchmark(
            ("lzw_g_decode/" + a.input).c_str(), [ap, raw](benchmark::State& st) {
                Bytes out(ap->nibbles.size());
                for (auto _ : st)
                    benchmark::DoNotOptimize(lzw_dec.decode(lzw_gif(4), ap->g_stream.data(),
                                                            ap->g_stream.size(), out.data(),
                                                            out.size()));
                st.SetBytesProcessed(st.iterations() * raw);
            });
        benchmark::RegisterBenchmark(("gif_decode/" + a.input).c_str(),
                                     [ap, raw](benchmark::State& st) {
                                         Bytes out(ap->nibbles.size());
                                         for (auto _ : st)
                                             if (!gif_decode(ap->gif, out))
                                                 st.SkipWithError("giflib failed");
                                         st.SetBytesProcessed(st.iterations() * raw);
                                     });
    }

    // The medians come from this run, so the summary can be printed only afterwards.
    benchmark::RunSpecifiedBenchmarks(&g_reporter);

    std::printf(
        "\nRatios (CPU time of the anchor / CPU time of ours, median of the repetitions):\n");
    for (const auto& a : anchors) {
        const std::string& in = a.input;
        // The encode goal depends on the input: 2.0 for the small change, 1.2 for the interface
        // screen. The noise and zero screens get 0, which prints the ratio without judging it.
        const double t_goal = in == "delta240" ? 2.0 : in == "ui800" ? 1.2 : 0;
        print_ratio("LZW-T encode vs libtiff, " + in, "lzw_t_encode/" + in, "tiff_encode/" + in,
                    t_goal);
        // A goal of 1.0 asks that our decoder be no slower than libtiff's.
        print_ratio("LZW-T decode vs libtiff, " + in, "lzw_t_decode/" + in, "tiff_decode/" + in,
                    1.0);
        print_ratio("LZW-G encode vs giflib, " + in, "lzw_g_encode/" + in, "gif_encode/" + in, 3.0);
        print_ratio("LZW-G decode vs giflib, " + in, "lzw_g_decode/" + in, "gif_decode/" + in,
                    10.0);
    }
    std::printf(
        "Whole frame against its LZW stage alone (stage time / frame time; goal >= 0.80):\n");
    for (const auto& c : cases) {
        // The whole frame is passed as ours and the stage as the other, so the ratio is the share
        // of the frame time spent in LZW. A stage of 4 ms in a frame of 5 ms gives 0.80, the least
        // that meets the goal.
        print_ratio("encode " + c.name, "frame_encode/" + c.name, "frame_stage_encode/" + c.name,
                    0.8);
        print_ratio("decode " + c.name, "frame_decode/" + c.name, "frame_stage_decode/" + c.name,
                    0.8);
    }
    std::printf("cross-checks: %s\n", cross_ok ? "all passed" : "FAILED");
    benchmark::Shutdown();
    // Failed cross-checks alone make the program return 1; missed speed goals are printed but do
    // not change the result.
    return cross_ok ? 0 : 1;
}
