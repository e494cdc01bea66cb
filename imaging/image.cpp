// Row sizes, buffer ownership and the free rule of the picture record.
#include "imaging/image.h"

#include "imaging/codecs.h"

#include <cstdlib>
#include <cstring>

namespace orv::img {

namespace {

// The product is 64-bit so that a large width cannot overflow it; -1 marks a depth with no row
// layout.
int64_t bits_per_row(int width, int depth) {
    switch (depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
        return int64_t(width) * depth;
    default:
        return -1;
    }
}

} // namespace

// Rounds up to whole 4-byte words: 5 pixels at depth 24 are 120 bits, so 16 bytes. 0 means an
// unusable width or depth.
int aligned_row_bytes(int width, int depth) {
    const int64_t bits = bits_per_row(width, depth);
    if (bits < 0 || width < 0) return 0;
    const int64_t bytes = ((bits + 31) / 32) * 4;
    return bytes > kMaxRowBytes ? 0 : int(bytes);
}

// The limit is tested on the aligned size, so both functions refuse the same widths. 5 pixels at
// depth 24 give 15 bytes here.
int packed_row_bytes(int width, int depth) {
    const int64_t bits = bits_per_row(width, depth);
    if (bits < 0 || width < 0 || ((bits + 31) / 32) * 4 > kMaxRowBytes) return 0;
    return int((bits + 7) / 8);
}

// The zero fill matters: widen_2 in the BMP reader ORs its pixels into a fresh buffer.
uint8_t* alloc_bytes(size_t n) {
    if (n == 0) return nullptr;
    return static_cast<uint8_t*>(std::calloc(n, 1));
}

void free_bytes(void* p) {
    std::free(p);
}

// Borrowed pixels are just dropped, while the palette and strip tables are freed whatever the
// ownership says. Returns how many buffers were freed; a second call returns 0.
int image_free(ImageRecord& image) {
    int freed = 0;
    if (image.pixels && image.ownership == kOwned) {
        free_bytes(image.pixels);
        ++freed;
    }
    image.pixels = nullptr;
    image.ownership = kNotOwned;
    image.origin = 0;
    for (void** p :
         {reinterpret_cast<void**>(&image.palette), reinterpret_cast<void**>(&image.strip_offsets),
          reinterpret_cast<void**>(&image.strip_sizes)}) {
        if (*p) {
            free_bytes(*p);
            *p = nullptr;
            ++freed;
        }
    }
    image.strip_count = 0;
    return freed;
}

int image_set_pixels(ImageRecord& image, uint32_t size) {
    if (image.pixels && image.ownership == kOwned) free_bytes(image.pixels);
    // At least one byte is requested, so a null pointer always means failure. The old buffer is
    // already gone by then.
    image.pixels = alloc_bytes(size == 0 ? 1 : size);
    image.origin = 0;
    image.data_size = image.pixels ? size : 0;
    image.ownership = image.pixels ? kOwned : kNotOwned;
    return image.pixels ? kOk : kNoMemory;
}

int image_ensure_palette(ImageRecord& image) {
    if (!image.palette) image.palette = alloc_bytes(kPaletteBytes);
    return image.palette ? kOk : kNoMemory;
}

int set_raw_geometry(ImageRecord& image, int64_t width, int64_t height, int depth) {
    // All tests come before the first assignment, so a refused geometry leaves the record
    // unchanged. Depth 2 is refused here although the row-size functions accept it.
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24) return kUnsupported;
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return kDamaged;
    const int rb = aligned_row_bytes(int(width), depth);
    if (rb == 0 || uint64_t(rb) * uint64_t(height) > kMaxPictureBytes) return kDamaged;
    image.width = int32_t(width);
    image.height = int32_t(height);
    image.depth = int8_t(depth);
    image.row_bytes = rb;
    image.data_size = uint32_t(rb) * uint32_t(height);
    return kOk;
}

// Levels are spread evenly from 0 to 255: at depth 4 they step by 17. The palette needs room for 3
// << depth bytes.
void set_grey_palette(uint8_t* palette, int depth) {
    const int n = 1 << depth;
    for (int i = 0; i < n; ++i)
        palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i * 255 / (n - 1));
}

} // namespace orv::img
