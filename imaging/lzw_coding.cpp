// The LZW codings of the record: coding 9 (GIF flavour, the two bytes 0 and root + 1 in front,
// one symbol per pixel of the displayed rows) and coding 8 (TIFF flavour of the rows' bytes).
// The coder itself is the link library's, shared with the screen frames.
#include "imaging/codecs.h"
#include "imaging/pixels.h"
#include "link/lzw.h"

#include <cstring>
#include <vector>

namespace orv::img {

namespace {

using link::LzwStatus;

// The GIF minimum code size of a depth: the depth, 2 for 1-bit pictures.
unsigned gif_root(int depth) {
    return depth == 1 ? 2u : unsigned(depth);
}

// Worst case of an LZW stream of n symbols: one code of at most 12 bits per symbol, a clear code
// per table fill, the end code and the prefix. The buffer never has to grow beyond it.
size_t lzw_bound(size_t n) {
    return n + n / 2 + n / 1024 + 64;
}

int finish_coded(link::LzwEncoder& enc, uint8_t* buf, ImageRecord& dst) {
    const link::LzwEncodeResult r = enc.finish();
    if (r.status != LzwStatus::ok) {
        free_bytes(buf);
        return kBadArgument;
    }
    dst.pixels = buf;
    dst.data_size = uint32_t(r.length);
    dst.origin = 0;
    dst.ownership = kOwned;
    return kOk;
}

} // namespace

int encode_lzw(const ImageRecord& src, ImageRecord& dst, uint8_t coding) {
    const bool gif = coding == kLzwGif;
    if (gif && src.depth != 1 && src.depth != 4 && src.depth != 8) return kBadArgument;
    const size_t row_symbols =
        gif ? size_t(src.width) : size_t(packed_row_bytes(src.width, src.depth));
    const size_t symbols = row_symbols * size_t(src.height);
    uint8_t* buf = alloc_bytes(lzw_bound(symbols));
    std::vector<uint8_t> row;
    // The coder's tables take megabytes to set up: each thread keeps one encoder for its pictures.
    thread_local link::LzwEncoder enc;
    const link::LzwParams params =
        gif ? link::LzwParams{link::LzwVariant::G, gif_root(src.depth), true, false}
            : link::kLzwTiff;
    if (!buf) return kNoMemory;
    row.resize(row_symbols);
    enc.begin(params, buf, lzw_bound(symbols));
    for (int y = 0; y < src.height; ++y) {
        const uint8_t* s = display_row(src, y);
        if (gif && src.depth == 4) {
            enc.put_nibbles(s, row_symbols);
            continue;
        }
        if (gif && src.depth == 1)
            for (size_t x = 0; x < row_symbols; ++x)
                row[x] = uint8_t(get_pixel(s, int(x), 1));
        else
            std::memcpy(row.data(), s, row_symbols);
        enc.put(row.data(), row_symbols);
    }
    dst.row_order = uint8_t((src.row_order & ~kBottomFirst) | kTopFirst);
    return finish_coded(enc, buf, dst);
}

int decode_lzw(const ImageRecord& src, ImageRecord& dst) {
    const bool gif = src.coding == kLzwGif;
    if (const int st = set_raw_geometry(dst, src.width, src.height, src.depth); st != kOk)
        return st;
    const size_t row_symbols =
        gif ? size_t(src.width) : size_t(packed_row_bytes(src.width, src.depth));
    const size_t symbols = row_symbols * size_t(src.height);
    // A code yields at most 4096 symbols: more pixels than that cannot come from this data.
    if (symbols > kMaxPictureBytes || symbols / 4096 > uint64_t(src.data_size) * 8 / 9 + 1)
        return kDamagedData;
    link::LzwParams params = link::kLzwTiff;
    if (gif) {
        if (src.data_size < 2 || src.data()[1] < 3 || src.data()[1] > 9) return kDamagedData;
        params = link::LzwParams{link::LzwVariant::G, unsigned(src.data()[1] - 1), true, false};
    }
    std::vector<uint8_t> out(symbols);
    thread_local link::LzwDecoder dec;
    const link::LzwDecodeResult r =
        dec.decode(params, src.data(), src.data_size, out.data(), symbols);
    if (r.status != LzwStatus::ok || r.produced < symbols) return kDamagedData;
    if (image_set_pixels(dst, dst.data_size) != kOk) return kNoMemory;
    const uint32_t mask = src.depth >= 8 ? 0xFF : (1u << src.depth) - 1;
    for (int y = 0; y < src.height; ++y) {
        const uint8_t* s = out.data() + size_t(y) * row_symbols;
        uint8_t* d = dst.pixels + size_t(y) * dst.row_bytes;
        if (!gif || src.depth == 8) {
            std::memcpy(d, s, row_symbols);
            continue;
        }
        for (int x = 0; x < src.width; ++x)
            set_pixel(d, x, src.depth, s[x] & mask);
    }
    return kOk;
}

} // namespace orv::img
