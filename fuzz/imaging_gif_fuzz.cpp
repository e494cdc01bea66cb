// Fuzzes the GIF reader and the decoding of what it reads.
#include "imaging_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return orv::img::fuzz::run_reader(data, size, orv::img::read_gif);
}
