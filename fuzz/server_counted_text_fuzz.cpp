// The server's counted-text parser and path check over a fuzzed body: the text is a prefix of the
// body ending before its first zero, never a path's length or longer.
#include "server/requests.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto text = orv::server::counted_text({data, size});
    if (text) {
        if (text->size() >= orv::link::kMaxPathText) __builtin_trap();
        if (std::memcmp(text->data(), data, text->size()) != 0) __builtin_trap();
        if (text->size() < size && data[text->size()] != 0) __builtin_trap();
        std::u16string wide(text->begin(), text->end());
        orv::server::path_allowed(wide);
    }
    return 0;
}
