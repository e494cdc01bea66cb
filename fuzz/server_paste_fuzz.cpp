// PASTE: a u32 length, then the text. The length must leave room for the zero; the text ends at
// its first zero.
#include "server/requests.h"

#include "link/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t n = orv::link::get_u32(data);
    if (!orv::server::paste_length_fits(n, size - 4)) return 0;
    auto text = orv::server::paste_text({data + 4, n});
    if (text.size() > n || text.find('\0') != std::string_view::npos) __builtin_trap();
    return 0;
}
