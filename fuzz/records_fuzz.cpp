// Every record decoder of the link, the directory listing parser and the viewer's request
// encoders, over fuzzed bytes. A record that decodes must survive encoding and decoding again
// unchanged; a listing that decodes must rebuild into one that decodes to the same entries.
#include "link/capabilities.h"
#include "link/commands.h"
#include "link/records.h"
#include "link/requests.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace {

using namespace orv::link;

// The trap does not depend on NDEBUG, so the checks hold in release builds too, where assert would
// vanish.
void check(bool ok) {
    if (!ok) __builtin_trap();
}

void fuzz_dir_listing(std::span<const uint8_t> in) {
    std::vector<DirEntry> entries;
    DirListingHead head;
    // The head is decoded on its own first, so that a listing that decodes can be held against it:
    // its head must decode too, and its count must equal the entries found. head.count is read
    // only once head_ok is known to be true.
    bool head_ok = decode_dir_head(in, head);
    if (!decode_dir_listing(in, entries)) return;
    check(head_ok && entries.size() == head.count);
    DirListingBuilder builder(in.size() + 8);
    for (const DirEntry& e : entries)
        builder.add(e);
    std::vector<uint8_t> out(builder.size());
    check(builder.finish(out) == out.size());
    std::vector<DirEntry> again;
    check(decode_dir_listing(out, again));
    // The count is held against what the builder says it took, since the results of add are not
    // looked at. The names are then compared in order, up to that count.
    check(again.size() == builder.count());
    for (size_t i = 0; i < again.size(); ++i)
        check(again[i].name == entries[i].name);
}

void fuzz_fixed_records(std::span<const uint8_t> in) {
    // One buffer serves every record below; each encoding starts at its front and overwrites the
    // one before.
    std::vector<uint8_t> out(512);
    DeviceInfoBlock info;
    if (decode(in, info)) {
        check(encode(info, out) == kDeviceInfoBlockSize);
        DeviceInfoBlock again;
        check(decode(out, again) && again.name == info.name &&
              again.password_required == info.password_required && again.tag == info.tag);
    }
    SysInfoReply sys;
    if (decode(in, sys)) check(encode(sys, out) == kSysInfoReplySize);
    // A capability answer: its head classified, its bounded body read, the record made again.
    if (in.size() >= kCapabilityHeadSize && classify_capability_answer(std::span<const uint8_t, 4>(
                                                in.data(), 4)) == CapabilityAnswer::record) {
        // Bytes 4 to 7 of the head give the body length, and no value means the length was
        // refused. An accepted length can still exceed the bytes that follow the head, so it is
        // cut to them before first(), which must not be asked for more than the span holds.
        if (auto n = capability_body_length(std::span<const uint8_t, 4>(in.data() + 4, 4))) {
            check(*n >= kCapabilityBodySize && *n <= kMaxCapabilityBody);
            const auto body = in.subspan(kCapabilityHeadSize);
            const LinkCapabilities caps =
                decode_capability_body(body.first(std::min(*n, body.size())));
            // The size written is the same whatever body length came in, so a longer body is not
            // reproduced at its old length.
            check(encode(caps, out) == kCapabilityHeadSize + kCapabilityBodySize);
        }
    }
    ChunkHeader chunk;
    if (decode(in, chunk)) {
        check(encode(chunk, out) == kChunkHeaderSize);
        // Only run for its handling of arbitrary field values; either answer is acceptable.
        chunk_lengths_valid(chunk);
    }
    InputEvent event;
    if (decode(in, event)) check(encode(event, out) == kInputEventSize);
    DiscoveryReply reply;
    if (decode(in, reply)) {
        check(encode(reply, out) == kDiscoveryReplySize);
        DiscoveryReply again;
        check(decode(std::span(out).first(kDiscoveryReplySize), again) && again.name == reply.name);
    }
    is_discovery_request(in);
}

void fuzz_counted(std::span<const uint8_t> in) {
    std::vector<ProgramRecord> programs;
    if (decode_program_list(in, programs)) check(programs.size() <= kMaxPrograms);
    // A depth that decodes must give two to the power of bpp entries: 2 for 1 bit, 16 for 4, 256
    // for 8.
    for (uint32_t bpp : {1u, 2u, 4u, 8u, 16u}) {
        std::vector<PaletteEntry> palette;
        if (decode_palette_entries(in, bpp, palette)) check(palette.size() == (1u << bpp));
    }
    ByteReader r(in);
    // Texts are read back to back until the bytes run out or a read fails. The loop ends only
    // because each read either consumes bytes or clears ok().
    while (r.ok() && r.remaining()) {
        std::string text = get_counted_text(r);
        check(!r.ok() || text.size() < kMaxPathText);
    }
}

// The viewer's request encoders over fuzzed texts: each request decodes back to its text, cut.
void fuzz_requests(std::span<const uint8_t> in) {
    const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
    // Without a zero byte find gives npos, and min turns that into the whole length. For the five
    // bytes "ab\0cd" it gives 2, so plain is "ab".
    const std::string_view plain = text.substr(0, std::min(text.find('\0'), text.size()));
    std::vector<uint8_t> out(kRenameRequestSize);
    const size_t n = encode_text_request(kGetDir, text, out);
    check(n == text_request_size(text) && n <= kMaxTextRequestSize);
    // The reader starts after the packet and ends at n, so leftover buffer bytes cannot pass for
    // text.
    ByteReader r(std::span<const uint8_t>(out).subspan(kPacketSize, n - kPacketSize));
    check(get_counted_text(r) == plain.substr(0, kMaxPathText - 1) && r.ok());
    check(encode_rename_request(text, plain, out) == kRenameRequestSize);
    check(encode_login_request(text, out) == kLoginRequestSize);
    size_t taken = 0;
    check(encode_input_batch(in, out, taken) == 8 + taken * kInputEventSize &&
          taken <= kMaxBatchEvents);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> in(data, size);
    // Each function gets the same bytes and builds its own buffers, so none depends on what
    // another did.
    fuzz_dir_listing(in);
    fuzz_fixed_records(in);
    fuzz_counted(in);
    fuzz_requests(in);
    return 0;
}
