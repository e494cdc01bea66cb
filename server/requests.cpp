// Payload bounds and parsers of the dispatcher's requests.
#include "server/requests.h"

#include "link/chunk_zlib.h"
#include "link/crc32.h"

#include <algorithm>

namespace orv::server {
namespace {

char16_t lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

bool same_word(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_slash(char16_t c) {
    return c == u'\\' || c == u'/';
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9 (also with the superscript digits 1-3, which Windows
// takes for ports too), CONIN$, CONOUT$, with or without an extension; trailing blanks and dots
// are ignored as the file system ignores them.
bool is_device_name(std::u16string_view part) {
    size_t dot = part.find(u'.');
    std::u16string_view stem = part.substr(0, dot);
    while (!stem.empty() && (stem.back() == u' ' || stem.back() == u'.'))
        stem.remove_suffix(1);
    for (std::u16string_view d : {u"con", u"prn", u"aux", u"nul", u"conin$", u"conout$"})
        if (same_word(stem, d)) return true;
    if (stem.size() == 4 &&
        (same_word(stem.substr(0, 3), u"com") || same_word(stem.substr(0, 3), u"lpt")))
        return (stem[3] >= u'0' && stem[3] <= u'9') || stem[3] == u'\u00B9' ||
               stem[3] == u'\u00B2' || stem[3] == u'\u00B3';
    return false;
}

} // namespace

Refusal refusal_for(uint64_t announced_bytes) {
    return announced_bytes <= kMaxSkipBytes ? Refusal::skip : Refusal::end_session;
}

bool counted_length_fits(uint32_t length, size_t capacity) {
    return length <= capacity;
}

std::optional<std::string> counted_text(std::span<const uint8_t> body) {
    size_t used = size_t(std::find(body.begin(), body.end(), 0) - body.begin());
    if (used >= link::kMaxPathText) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(body.data()), used);
}

std::optional<size_t> input_batch_bytes(uint32_t n, size_t capacity) {
    if (n > kMaxBatchEvents) return std::nullopt;
    size_t bytes = size_t(n) * link::kInputEventSize;
    if (bytes > capacity) return std::nullopt;
    return bytes;
}

std::vector<link::InputEvent> input_batch_events(std::span<const uint8_t> body) {
    std::vector<link::InputEvent> out;
    out.reserve(body.size() / link::kInputEventSize);
    for (size_t at = 0; at + link::kInputEventSize <= body.size(); at += link::kInputEventSize) {
        link::InputEvent e;
        if (link::decode(body.subspan(at, link::kInputEventSize), e)) out.push_back(e);
    }
    return out;
}

bool paste_length_fits(uint32_t n, size_t capacity) {
    return size_t(n) < capacity;
}

std::string_view paste_text(std::span<const uint8_t> body) {
    size_t used = size_t(std::find(body.begin(), body.end(), 0) - body.begin());
    return {reinterpret_cast<const char*>(body.data()), used};
}

std::optional<std::span<const uint8_t>> write_block_data(const link::ChunkHeader& h,
                                                         std::span<const uint8_t> payload,
                                                         std::span<uint8_t> out) {
    if (!link::chunk_lengths_valid(h) || payload.size() != h.payload_length) return std::nullopt;
    if (link::crc32(payload.data(), payload.size()) != h.crc) return std::nullopt;
    if (!(h.flags & link::kChunkCompressed)) return payload;
    if (out.size() < h.raw_length || !link::inflate_chunk(payload, out.first(h.raw_length)))
        return std::nullopt;
    return std::span<const uint8_t>(out.data(), h.raw_length);
}

bool chunk_index_allowed(uint32_t index, uint64_t file_size) {
    return uint64_t(index) * link::kChunkSize <= file_size;
}

std::optional<RenamePaths> parse_rename(std::span<const uint8_t> body) {
    if (body.size() != kRenameBodySize) return std::nullopt;
    auto field = [](std::span<const uint8_t> f) -> std::optional<std::string> {
        size_t used = size_t(std::find(f.begin(), f.end(), 0) - f.begin());
        if (used == 0 || used == f.size()) return std::nullopt;
        return std::string(reinterpret_cast<const char*>(f.data()), used);
    };
    auto from = field(body.first(link::kDeviceNameSize));
    auto to = field(body.subspan(link::kDeviceNameSize));
    if (!from || !to) return std::nullopt;
    return RenamePaths{*from, *to};
}

bool path_allowed(std::u16string_view path) {
    if (path.size() >= 2 && is_slash(path[0]) && is_slash(path[1])) return false;
    if (path.size() >= 4 && is_slash(path[0]) && path[1] == u'?' && path[2] == u'?' &&
        is_slash(path[3]))
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !is_slash(path[end]) && path[end] != u':')
            ++end;
        if (is_device_name(path.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

} // namespace orv::server
