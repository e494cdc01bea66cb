// Fuzzes the TIFF reader (first two pages) and the decoding of what it reads.
#include "imaging_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv::img;
    for (uint32_t page = 0; page < 2; ++page)
        fuzz::run_reader(data, size,
                         [page](Bytes f, ImageRecord& im) { return read_tiff(f, page, im); });
    return 0;
}
