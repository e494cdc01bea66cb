// The GETDIR reply: n, S, n 20-byte records, then the names block of S bytes.
//
// The device builds it from a folder enumeration of unknown length, so the builder keeps records
// and names apart and lays them out at the end. Its two limits (the 64 KB names block and the
// output buffer the reply is sent from) cut the listing after the last entry that fits whole; a
// reader never sees a half entry. The parser trusts nothing: counts, sizes and every name offset
// are checked against the bytes actually received, and the names together against the block.
#include "link/records.h"

#include <cstring>

namespace orv::link {

bool DirListingBuilder::add(const DirEntry& e) {
    if (cut_) return false;
    std::string_view name = e.name;
    size_t zero = name.find('\0');
    if (zero != std::string_view::npos) name = name.substr(0, zero);
    size_t name_bytes = name.size() + 1;
    bool names_fit = names_.size() + name_bytes <= kMaxNamesBlock;
    bool total_fits = size() + kDirRecordSize + name_bytes <= capacity_;
    if (!names_fit || !total_fits) {
        cut_ = true;
        return false;
    }
    records_.push_back(
        {e.attributes, e.size, uint32_t(names_.size()), e.write_time_low, e.write_time_high});
    names_.insert(names_.end(), name.begin(), name.end());
    names_.push_back(0);
    return true;
}

size_t DirListingBuilder::finish(std::span<uint8_t> out) const {
    size_t total = size();
    if (out.size() < total) return 0;
    ByteWriter w(out);
    w.u32(uint32_t(records_.size()));
    w.u32(uint32_t(names_.size()));
    for (const Record& r : records_)
        for (uint32_t x : {r.attributes, r.size, r.name_offset, r.time_low, r.time_high})
            w.u32(x);
    w.bytes(names_.data(), names_.size());
    return w.ok() ? total : 0;
}

bool decode_dir_head(std::span<const uint8_t> in, DirListingHead& head) {
    ByteReader r(in);
    head.count = r.length(kMaxDirEntries);
    head.names_size = r.length(kMaxNamesBlock);
    return r.ok() && head.count <= head.names_size;
}

bool decode_dir_listing(std::span<const uint8_t> in, std::vector<DirEntry>& entries) {
    DirListingHead head;
    if (!decode_dir_head(in, head)) return false;
    if (in.size() - kDirListingHeadSize < head.body_size()) return false;
    ByteReader r(in.subspan(kDirListingHeadSize));
    auto records = r.take(size_t(head.count) * kDirRecordSize);
    auto names = r.take(head.names_size);
    if (!r.ok()) return false;
    entries.assign(head.count, {});
    ByteReader rec(records);
    // Each entry's name is its own text of the block, so the names decoded (with their zeros)
    // never exceed the block: offsets that share one long name cannot multiply it.
    size_t decoded = 0;
    for (DirEntry& e : entries) {
        e.attributes = rec.u32();
        e.size = rec.u32();
        uint32_t offset = rec.u32();
        e.write_time_low = rec.u32();
        e.write_time_high = rec.u32();
        if (offset >= names.size()) return false;
        auto rest = names.subspan(offset);
        const void* zero = std::memchr(rest.data(), 0, rest.size());
        if (!zero) return false;
        const size_t length = size_t(static_cast<const uint8_t*>(zero) - rest.data());
        decoded += length + 1;
        if (decoded > names.size()) return false;
        e.name.assign(reinterpret_cast<const char*>(rest.data()), length);
    }
    return rec.ok();
}

} // namespace orv::link
