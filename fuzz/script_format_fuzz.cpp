// The script text reader on any bytes: never out of bounds, events and launch texts within their
// limits, and every event's code a script keyword.
#include "client/script_format.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv::client;
    const Script s = parse_script(std::string_view(reinterpret_cast<const char*>(data), size));
    size_t text = 0;
    for (const auto& e : s.events) {
        if (!is_script_keyword(e.code) || e.text.size() > kMaxScriptField) std::abort();
        text += e.text.empty() ? 0 : e.text.size() + 1;
    }
    if (s.events.size() > kMaxScriptEvents || text > kMaxLaunchTextArea) std::abort();
    return 0;
}
