// The picture record every imaging operation reads and writes, its status codes and row sizes.
//
// A record is a plain structure: the owner zero-fills it (ImageRecord{}) before first use, and
// image_free releases whatever the record owns and leaves it safe to free again. Pixel data may
// be owned (kOwned), or borrowed from an open stream's file bytes (kBorrowed), in which case it
// must be transcoded to an owned copy before the stream is closed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::img {

// Status of every operation: 0 or one of these negative codes.
enum Status : int {
    kOk = 0,
    kNoMemory = -1,
    kCannotOpen = -3,     // file cannot be opened, or shorter than its picture data
    kDamaged = -4,        // damaged data inside a recognised file
    kBadArgument = -6,    // stream not open, unsupported depth or coding, bad scale request
    kUnsupported = -7,    // recognised format in an unsupported variant
    kDamagedData = -8,    // damaged coded data (runs, LZW, JPEG entropy data)
    kUnrecognised = -9,   // unrecognised format
    kPageOutOfRange = -10 // page number beyond the page count
};

// Pixel codings (the coding byte).
enum Coding : uint8_t {
    kRaw = 0,
    kPcxRuns = 5,
    kLzwTiff = 8,
    kLzwGif = 9,
    kJpegJfif = 10,
    kBmpRuns = 13,
    kJpegAvi = 16,
    kPngFile = 17,
};

// Row order flags.
enum RowOrder : uint8_t {
    kRowsFromBmp = 4,
    kTopFirst = 8,
    kBottomFirst = 16,
};

// Ownership of the pixel buffer.
enum Ownership : uint8_t {
    kNotOwned = 0,
    kOwned = 1,
    kBorrowed = 2,
};

constexpr int kPaletteBytes = 768; // 256 entries of blue, green, red
constexpr int kMaxDimension = 65535;
constexpr int kMaxRowBytes = 65532;

struct ImageRecord {
    uint32_t page = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t x_density = 0; // dots per inch, 0 = not given
    uint32_t y_density = 0;
    uint32_t data_size = 0; // bytes of pixel data, or of coded data when not raw
    uint32_t format_words[8] = {};
    uint8_t* pixels = nullptr;
    uint32_t origin = 0;
    uint8_t* palette = nullptr; // kPaletteBytes, blue-green-red; always owned by the record
    int32_t row_bytes = 0;
    uint32_t strip_count = 0;
    uint32_t* strip_offsets = nullptr; // owned
    uint32_t* strip_sizes = nullptr;   // owned
    uint32_t format_word = 0;
    uint8_t coding = kRaw;
    uint8_t bit_sense =
        0; // 1-bit pictures: blue byte of the first palette entry (0: pixel 0 is black)
    int8_t depth = 0;
    uint8_t format_byte = 0;
    uint8_t row_order = 0;
    uint8_t format_byte2 = 0;
    uint8_t ownership = kNotOwned;
    char comment[128] = {}; // written into GIF files
    char text[128] = {};

    const uint8_t* data() const { return pixels ? pixels + origin : nullptr; }
    bool top_first() const { return (row_order & kBottomFirst) == 0; }
};

// Aligned row bytes (multiple of 4) and packed row bytes for a width and depth (1, 2, 4, 8, 16,
// 24); 0 for other depths, negative widths, or rows beyond kMaxRowBytes.
int aligned_row_bytes(int width, int depth);
int packed_row_bytes(int width, int depth);

// Frees the owned pixel buffer, the palette and the strip tables; clears their pointers and the
// ownership. Returns the number of buffers freed. Always safe, also on a zero-filled record.
int image_free(ImageRecord& image);

// Allocation helpers used by the library: zero-filled, nullptr on failure or a zero size.
uint8_t* alloc_bytes(size_t n);
void free_bytes(void* p);

// Gives the record a new owned pixel buffer of `size` bytes (zero-filled), freeing an owned old
// one; origin 0. kNoMemory when the allocation fails (the record then holds no pixels).
int image_set_pixels(ImageRecord& image, uint32_t size);

// Ensures the record has a palette buffer; kNoMemory on failure.
int image_ensure_palette(ImageRecord& image);

// Owns `image` for a scope: frees it when the scope ends.
class ImageHolder {
  public:
    ImageHolder() = default;
    ImageHolder(const ImageHolder&) = delete;
    ImageHolder& operator=(const ImageHolder&) = delete;
    ~ImageHolder() { image_free(image); }
    ImageRecord image;
};

} // namespace orv::img
