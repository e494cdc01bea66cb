// The library's internal interfaces between the stream, the readers, the transcoder and the
// writers. Readers take the file's bytes and fill a cleared record; decoders and encoders
// produce an owned buffer in `dst` from `src`. All return a Status.
#pragma once

#include "imaging/bytes.h"
#include "imaging/image.h"

#include <ostream>

namespace orv::img {

// Readers. `file` outlives the record when the reader borrows from it (ownership kBorrowed).
int read_bmp(Bytes file, ImageRecord& image);
int read_pcx(Bytes file, ImageRecord& image);
int read_tga(Bytes file, ImageRecord& image);
int read_tiff(Bytes file, uint32_t page, ImageRecord& image);
int read_gif(Bytes file, ImageRecord& image);
int read_jpeg(Bytes file, ImageRecord& image);
int read_png(Bytes file, ImageRecord& image);
uint32_t tiff_page_count(Bytes file);

// Decoders to raw, top row first, aligned rows; `dst` receives the geometry and an owned buffer.
int decode_bmp_runs(const ImageRecord& src, ImageRecord& dst);
int decode_jpeg(const ImageRecord& src, ImageRecord& dst);
int decode_lzw(const ImageRecord& src, ImageRecord& dst);
// Encoders from raw (any row order) into `dst` with the given coding.
int encode_jpeg(const ImageRecord& src, ImageRecord& dst, int parameter, uint8_t coding);
int encode_lzw(const ImageRecord& src, ImageRecord& dst, uint8_t coding);

// Writers.
int write_bmp(std::ostream& out, const ImageRecord& image);
int write_gif(std::ostream& out, const ImageRecord& image);

// Limits that keep a header from asking for a huge allocation: decoded pictures may not exceed
// this many bytes, and formats whose data cannot be shorter than a bound must fit the file.
constexpr uint64_t kMaxPictureBytes = 64u << 20;

// Checks width, height and depth and fills row_bytes and data_size for an aligned raw picture.
// kDamaged for absurd geometry, kUnsupported for a depth the record cannot hold.
int set_raw_geometry(ImageRecord& image, int64_t width, int64_t height, int depth);

// Row pointer of display row y (0 = top) of a raw picture, whatever its storage order.
inline const uint8_t* display_row(const ImageRecord& image, int y) {
    const int stored = image.top_first() ? y : image.height - 1 - y;
    return image.data() + size_t(stored) * size_t(image.row_bytes);
}

// The grey palette of 2^depth levels and a copy of a palette.
void set_grey_palette(uint8_t* palette, int depth);

} // namespace orv::img
