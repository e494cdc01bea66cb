// Fuzzes format recognition and the whole read path of a stream (every page up to four).
#include "imaging/stream.h"
#include "imaging_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv::img;
    ImageStream stream;
    if (open_bytes(data, size, stream) != kOk) return 0;
    for (uint32_t page = 0; page < stream.page_count && page < 4; ++page) {
        ImageHolder image, raw;
        if (read(stream, image.image, page) != kOk) continue;
        raw.image.coding = kRaw;
        if (transcode(image.image, raw.image) == kOk) fuzz::exercise_raw(raw.image);
    }
    close(stream);
    return 0;
}
