// Temporary stand-ins for readers and codecs still being written.
#include "imaging/codecs.h"
namespace orv::img {
// read() passes this kUnsupported on to its caller and the record stays empty.
int read_pcx(Bytes, ImageRecord&) { return kUnsupported; }
int read_tga(Bytes, ImageRecord&) { return kUnsupported; }
int read_tiff(Bytes, uint32_t, ImageRecord&) { return kUnsupported; }
// One page lets read() accept page 0, which then ends in read_tiff's kUnsupported.
uint32_t tiff_page_count(Bytes) { return 1; }
int read_jpeg(Bytes, ImageRecord&) { return kUnsupported; }
int read_png(Bytes, ImageRecord&) { return kUnsupported; }
int decode_jpeg(const ImageRecord&, ImageRecord&) { return kBadArgument; }
}
