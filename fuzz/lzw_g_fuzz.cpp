// Fuzz target: the GIF-flavour LZW decoder on hostile streams, and encode/decode round trips.
#include "lzw_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    orv::link::fuzz::lzw_fuzz_one(orv::link::LzwVariant::G, data, size);
    return 0;
}
