// PNG files are recognised but not decoded: reading one keeps the whole file as coding 17 with
// the geometry of its header, and the transcoder refuses that coding.
#include "imaging/codecs.h"

#include <cstring>

namespace orv::img {

int read_png(Bytes f, ImageRecord& im) {
    if (!f.has(8, 18) || std::memcmp(f.p + 12, "IHDR", 4) != 0) return kDamaged;
    const uint32_t w = be32(f.p + 16), h = be32(f.p + 20);
    const uint8_t colour = f.p[25];
    if (w == 0 || h == 0 || w > kMaxDimension || h > kMaxDimension) return kDamaged;
    im.width = int32_t(w);
    im.height = int32_t(h);
    im.depth = int8_t(colour == 2 || colour == 6 ? 24 : 8);
    im.coding = kPngFile;
    im.pixels = const_cast<uint8_t*>(f.p);
    im.data_size = uint32_t(f.n);
    im.ownership = kBorrowed;
    im.row_order = kTopFirst;
    return kOk;
}

} // namespace orv::img
