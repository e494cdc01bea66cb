// The reply to GETDIR as the viewer receives it: the head checked before the body is read, then
// the whole listing. A listing that decodes has the head's count of entries, its names together
// (with their zeros) fit the names block, and it rebuilds into a listing that decodes to the same
// entries.
#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace orv::link;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    DirListingHead head;
    const bool head_ok = decode_dir_head(in, head);
    std::vector<DirEntry> entries;
    if (!decode_dir_listing(in, entries)) return 0;
    check(head_ok && entries.size() == head.count);
    size_t names = 0;
    for (const DirEntry& e : entries)
        names += e.name.size() + 1;
    check(names <= head.names_size && head.body_size() + kDirListingHeadSize <= in.size());

    DirListingBuilder builder(in.size());
    for (const DirEntry& e : entries)
        check(builder.add(e));
    std::vector<uint8_t> out(builder.size());
    check(builder.finish(out) == out.size() && out.size() <= in.size());
    std::vector<DirEntry> again;
    check(decode_dir_listing(out, again) && again.size() == entries.size());
    for (size_t i = 0; i < again.size(); ++i)
        check(again[i].name == entries[i].name && again[i].attributes == entries[i].attributes &&
              again[i].size == entries[i].size &&
              again[i].write_time_low == entries[i].write_time_low &&
              again[i].write_time_high == entries[i].write_time_high);
    return 0;
}
