// The replies of the viewer's session handshake over a fuzzed stream, in the order the viewer
// reads them: the reply to HELLO (an acknowledgement, or a run of PING replies and then whatever
// comes), the DeviceInfoBlock, the LOGIN status word when the block asks for a password, and the
// palette reply (marker and entries) for screens under 16 bits. Byte 0 chooses the link kind.
// A block that decodes must encode and decode again to the same record; entries that decode are
// exactly the depth's count.
#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace orv::link;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool same(const DeviceInfoBlock& a, const DeviceInfoBlock& b) {
    return a.bpp == b.bpp && a.width == b.width && a.height == b.height &&
           a.orientation == b.orientation && a.alt_bpp == b.alt_bpp && a.alt_width == b.alt_width &&
           a.alt_height == b.alt_height && a.alt_orientation == b.alt_orientation &&
           a.version == b.version && a.fixed_address == b.fixed_address && a.tag == b.tag &&
           a.name == b.name && a.password_required == b.password_required;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::span<const uint8_t> stream(data + 1, size - 1);
    MemoryByteSource src(stream, SourceKind(data[0] % 3));
    uint8_t reply = read_reply_packet(src);
    // The viewer takes a run of PING replies; the input bounds it here.
    while (reply == kPing && src.consumed() < stream.size())
        reply = read_reply_packet(src);
    check(src.consumed() <= stream.size());
    std::span<const uint8_t> rest = stream.subspan(src.consumed());

    if (rest.size() < kDeviceInfoBlockSize) return 0;
    DeviceInfoBlock info;
    const bool ok = decode(rest.first(kDeviceInfoBlockSize), info);
    rest = rest.subspan(kDeviceInfoBlockSize);
    if (!ok) return 0;
    uint8_t block[kDeviceInfoBlockSize];
    check(encode(info, block) == kDeviceInfoBlockSize);
    DeviceInfoBlock again;
    check(decode(block, again) && same(info, again));

    if (info.password_required) {
        if (rest.size() < kStatusWordSize) return 0;
        rest = rest.subspan(kStatusWordSize);
    }
    if (info.bpp >= 16 || rest.size() < 4) return 0;
    const uint32_t marker = get_u32(rest.data());
    rest = rest.subspan(4);
    if (marker != kPaletteChangedMarker) return 0;
    std::vector<PaletteEntry> entries;
    if (decode_palette_entries(rest, info.bpp, entries)) {
        check(entries.size() == palette_entry_count(info.bpp));
        std::vector<uint8_t> out(4 + 4 * entries.size());
        check(encode_palette_reply(entries, out) == out.size());
        std::vector<PaletteEntry> back;
        check(decode_palette_entries(std::span(out).subspan(4), info.bpp, back) && back == entries);
    }
    return 0;
}
