// The PCX reader (one page of a PCX or DCX file): run-length scan lines of 1 to 4 planes, giving
// 1-bit, 4-bit (packed or four bit planes), 8-bit (with the 256-colour palette block) and 24-bit
// (three colour planes) pictures.
#include "imaging/codecs.h"
#include "imaging/pixels.h"

#include <cstring>
#include <vector>

namespace orv::img {

namespace {

struct PcxHeader {
    int encoding, bits, planes, bytes_per_line, width, height;
};

// Expands the runs of `f` from offset 128 into `out`; `end` receives the offset after the runs.
int expand_runs(Bytes f, bool rle, std::vector<uint8_t>& out, size_t& end) {
    size_t at = 128, o = 0;
    while (o < out.size()) {
        if (at >= f.n) return kDamagedData;
        const uint8_t c = f.p[at++];
        if (!rle || (c & 0xC0) != 0xC0) {
            out[o++] = c;
            continue;
        }
        if (at >= f.n) return kDamagedData;
        const uint8_t v = f.p[at++];
        for (int k = c & 0x3F; k > 0 && o < out.size(); --k)
            out[o++] = v;
    }
    end = at;
    return kOk;
}

int record_depth(const PcxHeader& h) {
    if (h.planes == 1 && (h.bits == 1 || h.bits == 4 || h.bits == 8)) return h.bits;
    if (h.bits == 1 && h.planes == 4) return 4;
    if (h.bits == 8 && h.planes == 3) return 24;
    return 0;
}

void header_palette(Bytes f, ImageRecord& im) {
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 3; ++k)
            im.palette[3 * i + k] = f.p[16 + 3 * i + 2 - k];
}

// The 769-byte palette block after the runs, or at the end of the file.
void block_palette(Bytes f, size_t end, ImageRecord& im) {
    size_t at = f.n;
    if (f.has(end, 769) && f.p[end] == 0x0C)
        at = end;
    else if (f.n >= 128 + 769 && f.p[f.n - 769] == 0x0C)
        at = f.n - 769;
    if (at == f.n) {
        set_grey_palette(im.palette, 8);
        return;
    }
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            im.palette[3 * i + k] = f.p[at + 1 + 3 * i + 2 - k];
}

void store_rows(const PcxHeader& h, const std::vector<uint8_t>& lines, ImageRecord& im) {
    const size_t line = size_t(h.planes) * h.bytes_per_line;
    for (int y = 0; y < im.height; ++y) {
        const uint8_t* s = lines.data() + size_t(y) * line;
        uint8_t* d = im.pixels + size_t(y) * im.row_bytes;
        if (h.planes == 1) {
            std::memcpy(d, s, size_t(packed_row_bytes(im.width, im.depth)));
        } else if (h.planes == 3) {
            for (int x = 0; x < im.width; ++x)
                for (int k = 0; k < 3; ++k)
                    d[3 * x + k] = s[size_t(2 - k) * h.bytes_per_line + x];
        } else {
            for (int x = 0; x < im.width; ++x) {
                uint32_t v = 0;
                for (int p = 0; p < 4; ++p)
                    v |= get_pixel(s + size_t(p) * h.bytes_per_line, x, 1) << p;
                set_pixel(d, x, 4, v);
            }
        }
    }
}

} // namespace

int read_pcx(Bytes f, ImageRecord& im) {
    if (!f.has(0, 128)) return kCannotOpen;
    const uint8_t* p = f.p;
    PcxHeader h{p[2],
                p[3],
                p[65],
                le16(p + 66),
                le16(p + 8) - le16(p + 4) + 1,
                le16(p + 10) - le16(p + 6) + 1};
    const int depth = record_depth(h);
    if (depth == 0 || h.encoding > 1) return kUnsupported;
    if (const int st = set_raw_geometry(im, h.width, h.height, depth); st != kOk) return st;
    const int min_line =
        depth == 24 ? h.width : packed_row_bytes(h.width, h.planes == 4 ? 1 : depth);
    if (h.bytes_per_line < min_line) return kDamaged;
    const uint64_t total = uint64_t(h.planes) * h.bytes_per_line * uint64_t(h.height);
    if (total > kMaxPictureBytes || total > uint64_t(f.n) * 32)
        return kDamaged; // runs hold at most 63 bytes per 2
    std::vector<uint8_t> lines(static_cast<size_t>(total));
    size_t end = 0;
    if (const int st = expand_runs(f, h.encoding == 1, lines, end); st != kOk) return st;
    if (image_set_pixels(im, im.data_size) != kOk) return kNoMemory;
    if (depth == 1) im.bit_sense = p[18]; // blue byte of the header palette's first entry
    if (depth == 4 || depth == 8) {
        if (image_ensure_palette(im) != kOk) return kNoMemory;
        if (depth == 4)
            header_palette(f, im);
        else
            block_palette(f, end, im);
    }
    store_rows(h, lines, im);
    im.x_density = le16(p + 12);
    im.y_density = le16(p + 14);
    im.row_order = kTopFirst;
    return kOk;
}

} // namespace orv::img
