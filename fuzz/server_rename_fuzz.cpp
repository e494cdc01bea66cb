// RENAME: two 256-byte paths. Both come out non-empty, ending inside their fields.
#include "server/requests.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv::server;
    std::vector<uint8_t> body(data, data + std::min(size, kRenameBodySize));
    body.resize(kRenameBodySize, 0);
    auto p = parse_rename(body);
    if (!p) return 0;
    if (p->from.empty() || p->to.empty() || p->from.size() >= 256 || p->to.size() >= 256)
        __builtin_trap();
    path_allowed(std::u16string(p->from.begin(), p->from.end()));
    return 0;
}
