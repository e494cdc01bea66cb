// INPUTBATCH: a u32 event count, then the events. The count is bounded before any read and only
// whole events that decode come out.
#include "server/requests.h"

#include "link/bytes.h"
#include "link/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t n = orv::link::get_u32(data);
    auto bytes = orv::server::input_batch_bytes(n, size - 4);
    if (!bytes) return 0;
    if (*bytes > size - 4 || n > orv::server::kMaxBatchEvents) __builtin_trap();
    auto events = orv::server::input_batch_events({data + 4, *bytes});
    if (events.size() > n) __builtin_trap();
    for (const auto& e : events)
        if (!orv::link::is_input_code(e.code)) __builtin_trap();
    return 0;
}
