// Temporary stand-ins for readers and codecs still being written.
#include "imaging/codecs.h"
namespace orv::img {
int read_png(Bytes, ImageRecord&) { return kUnsupported; }
}
