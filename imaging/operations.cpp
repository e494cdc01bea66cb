// Picture operations on raw pictures: depth changes (the viewer's table, method 0), mirror,
// flip and quarter turns. Each works on owned pixels and replaces the buffer when the geometry
// changes.
#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/pixels.h"

#include <cstring>
#include <utility>

namespace orv::img {

namespace {

// Changes a raw picture so that the caller's record holds the result: operation checks the record
// and the request, then passes them to one worker. Depth changes and quarter turns build a second
// record, leave the original as it was until nothing more can fail, then free it and take its
// place. Mirror and flip swap pixels inside the buffer, so make_owned has to run before them.
constexpr uint8_t kL8[8] = {0, 36, 73, 109, 146, 182, 219, 255};
// The entries are i * 255 / 7 and i * 255 / 3, rounded, so both scales reach full white: three-bit
// level 2 gives 73, two-bit level 2 gives 170.
constexpr uint8_t kL4[4] = {0, 85, 170, 255};

// The workers index rows without further checks and rely on this test. Rows may be longer than the
// aligned minimum; the total is multiplied in 64 bits so that it cannot wrap before it is compared
// with data_size.
bool raw_ok(const ImageRecord& s) {
    const int rb = aligned_row_bytes(s.width, s.depth);
    return s.coding == kRaw && s.data() && rb != 0 && s.width > 0 && s.height > 0 &&
           s.row_bytes >= rb && uint64_t(s.row_bytes) * uint64_t(s.height) <= s.data_size;
}

// Blue, green, red of a pixel value at a depth (1-bit through the bit sense, palettes by index).
void to_bgr(const ImageRecord& im, uint32_t v, uint8_t bgr[3]) {
    switch (im.depth) {
    case 1: {
        // A set bit is white when bit_sense is 0 and black otherwise, because the second XOR
        // operand swaps the two levels.
        const uint8_t level = uint8_t((v ? 255 : 0) ^ (im.bit_sense ? 255 : 0));
        bgr[0] = bgr[1] = bgr[2] = level;
        return;
    }
    case 4:
    case 8:
        // Without a palette the value is a grey level; the factor 17 stretches 0..15 to 0..255.
        if (!im.palette) {
            bgr[0] = bgr[1] = bgr[2] = uint8_t(im.depth == 4 ? v * 17 : v);
            return;
        }
        std::memcpy(bgr, im.palette + 3 * v, 3);
        return;
    case 16: {
        // The high bits repeat into the low ones, so white stays 255 and every level keeps its
        // place on the 8-bit scale; from_bgr gives the same 5-6-5 value back.
        const unsigned r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
        bgr[2] = uint8_t(r << 3 | r >> 2), bgr[1] = uint8_t(g << 2 | g >> 4);
        bgr[0] = uint8_t(b << 3 | b >> 2);
        return;
    }
    default:
        bgr[0] = uint8_t(v), bgr[1] = uint8_t(v >> 8), bgr[2] = uint8_t(v >> 16);
        return;
    }
}

uint32_t from_bgr(const uint8_t bgr[3], int depth) {
    switch (depth) {
    case 16:
        return uint32_t((bgr[2] & 0xF8) << 8 | (bgr[1] & 0xFC) << 3 | bgr[0] >> 3);
    case 8: // three bits red, three green, two blue
        // Red 64, green 128, blue 255 give 0x40 | 0x10 | 3 = 83.
        return uint32_t((bgr[2] & 0xE0) | (bgr[1] >> 3 & 0x1C) | bgr[0] >> 6);
    case 4: { // grey level, upper four bits
        // Green counts twice, so the sum is at most 1020 and the quotient stays within a byte.
        const unsigned grey = (2u * bgr[1] + bgr[2] + bgr[0]) / 4;
        return grey >> 4;
    }
    default:
        return uint32_t(bgr[0] | bgr[1] << 8 | bgr[2] << 16);
    }
}

// Must mirror the bit layout of the 8-bit case in from_bgr: index 83 splits into 2, 4 and 3 and so
// shows red 73, green 146, blue 255.
void set_332_palette(uint8_t* pal) {
    for (int i = 0; i < 256; ++i) {
        pal[3 * i + 2] = kL8[i >> 5];
        pal[3 * i + 1] = kL8[(i >> 2) & 7];
        pal[3 * i] = kL4[i & 3];
    }
}

// Replaces the picture by one of `depth` (rows top first as before), converting every pixel.
int change_depth(ImageRecord& im, int depth) {
    // The copy carries over the other fields but also the pointers of im, so palette and pixels
    // are cleared before out gets buffers of its own.
    ImageRecord out = im;
    out.palette = nullptr;
    if (set_raw_geometry(out, im.width, im.height, depth) != kOk) return kBadArgument;
    out.pixels = nullptr;
    out.ownership = kNotOwned;
    if (image_set_pixels(out, out.data_size) != kOk) return kNoMemory;
    // From 4 to 8 bits the palette colours are not looked up: the index itself becomes the grey
    // level. A nonzero first palette byte marks a scale that starts bright and reverses it, so
    // value 3 gives 51 normally and 204 inverted.
    const bool grey_from_4 = im.depth == 4 && depth == 8;
    const bool invert = grey_from_4 && im.palette && im.palette[0] != 0;
    for (int y = 0; y < im.height; ++y) {
        const uint8_t* s = im.data() + size_t(y) * im.row_bytes;
        uint8_t* d = out.pixels + size_t(y) * out.row_bytes;
        for (int x = 0; x < im.width; ++x) {
            const uint32_t v = get_pixel(s, x, im.depth);
            uint8_t bgr[3];
            to_bgr(im, v, bgr);
            uint32_t o = grey_from_4 ? (invert ? 15 - v : v) * 17 : from_bgr(bgr, depth);
            set_pixel(d, x, depth, o);
        }
    }
    if (depth <= 8 && image_ensure_palette(out) != kOk) {
        image_free(out);
        return kNoMemory;
    }
    if (depth == 8 && !grey_from_4)
        set_332_palette(out.palette);
    else if (depth <= 8)
        set_grey_palette(out.palette, depth);
    // Only now is the original given up; the error returns above leave im unchanged.
    image_free(im);
    im = out;
    return kOk;
}

// Equal depths pass here whatever they are, and operation then returns without converting. Nothing
// converts down to 1 bit, and 1 bit goes only to 16 or 24.
bool depth_change_known(int from, int to) {
    if (from == to) return true;
    switch (to) {
    case 24:
    case 16:
        return from == 1 || from == 4 || from == 8 || from == 16 || from == 24;
    case 8:
        return from == 16 || from == 24 || from == 4;
    case 4:
        return from == 8;
    default:
        return false;
    }
}

void mirror(ImageRecord& im) {
    for (int y = 0; y < im.height; ++y) {
        uint8_t* row = im.pixels + size_t(y) * im.row_bytes;
        for (int a = 0, b = im.width - 1; a < b; ++a, --b) {
            // Both pixels are read before either is written, as at depths below 8 they may share a
            // byte. With an odd width the middle pixel stays put.
            const uint32_t pa = get_pixel(row, a, im.depth), pb = get_pixel(row, b, im.depth);
            set_pixel(row, a, im.depth, pb);
            set_pixel(row, b, im.depth, pa);
        }
    }
}

// Swaps whole stored rows, padding included; with an odd height the middle row stays.
void flip(ImageRecord& im) {
    for (int a = 0, b = im.height - 1; a < b; ++a, --b)
        std::swap_ranges(im.pixels + size_t(a) * im.row_bytes,
                         im.pixels + size_t(a + 1) * im.row_bytes,
                         im.pixels + size_t(b) * im.row_bytes);
}

// Quarter turn of the displayed picture; the result is stored top row first.
int rotate(ImageRecord& im, bool clockwise) {
    ImageRecord out = im;
    out.palette = nullptr;
    if (set_raw_geometry(out, im.height, im.width, im.depth) != kOk) return kBadArgument;
    out.pixels = nullptr;
    out.ownership = kNotOwned;
    if (image_set_pixels(out, out.data_size) != kOk) return kNoMemory;
    for (int y = 0; y < im.height; ++y) {
        const uint8_t* s = display_row(im, y);
        for (int x = 0; x < im.width; ++x) {
            // In a picture 3 wide and 2 high, the top left pixel goes to column 1, row 0
            // clockwise, and to column 0, row 2 the other way.
            const int tx = clockwise ? im.height - 1 - y : y;
            const int ty = clockwise ? x : im.width - 1 - x;
            set_pixel(out.pixels + size_t(ty) * out.row_bytes, tx, im.depth,
                      get_pixel(s, x, im.depth));
        }
    }
    // The palette moves to the new record; clearing the old pointer keeps image_free from
    // releasing it.
    out.palette = im.palette;
    im.palette = nullptr;
    // The source was read through display_row, so the result is top first even if im was stored
    // bottom first.
    out.row_order = uint8_t((im.row_order & ~kBottomFirst) | kTopFirst);
    image_free(im);
    im = out;
    return kOk;
}

} // namespace

int make_owned(ImageRecord& im) {
    if (im.ownership == kOwned) return kOk;
    uint8_t* copy = alloc_bytes(im.data_size);
    if (!copy) return kNoMemory;
    std::memcpy(copy, im.data(), im.data_size);
    im.pixels = copy;
    // The copy begins at data(), so the old origin no longer applies; mirror and flip index from
    // pixels directly.
    im.origin = 0;
    im.ownership = kOwned;
    return kOk;
}

int operation(ImageRecord& im, int op, int argument, int method) {
    if (!raw_ok(im)) return kBadArgument;
    switch (op) {
    case kOpDepth:
        if (method != 0 || !depth_change_known(im.depth, argument)) return kBadArgument;
        if (argument == im.depth) return kOk;
        return change_depth(im, argument);
    case kOpMirror:
    case kOpFlip:
        if (make_owned(im) != kOk) return kNoMemory;
        op == kOpMirror ? mirror(im) : flip(im);
        return kOk;
    case kOpRotateRight:
    case kOpRotateLeft:
        return rotate(im, op == kOpRotateRight);
    default:
        return kBadArgument;
    }
}

} // namespace orv::img
