// Both packet readers over a fuzzed stream. The first byte picks the reader and the link kind;
// the rest is the stream, read packet after packet until it is used up. Besides memory safety the
// target checks what each reader may consume and that a code it returns came from a valid packet.
#include "link/packet.h"

#include <cstddef>
#include <cstdint>

namespace {

using orv::link::MemoryByteSource;
using orv::link::SourceKind;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool was_packet(const uint8_t* b, uint8_t code) {
    return b[0] == code && b[1] == 0xFF && b[2] == code && b[3] == 0x11;
}

bool was_late_packet(const uint8_t* b, uint8_t code) {
    return b[0] == 0x11 && b[1] == code && b[2] == 0xFF && b[3] == code;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool device = data[0] & 1;
    const SourceKind kind = SourceKind((data[0] >> 1) % 3);
    const uint8_t* stream = data + 1;
    const size_t n = size - 1;
    MemoryByteSource src({stream, n}, kind);
    while (src.consumed() < n) {
        const size_t before = src.consumed();
        const size_t purges = src.purges();
        const uint8_t* at = stream + before;
        uint8_t code =
            device ? orv::link::read_device_packet(src) : orv::link::read_reply_packet(src);
        const size_t used = src.consumed() - before;
        check(used > 0 || n == before);
        if (used < 4) {
            check(code == 0 && src.consumed() == n);
            break;
        }
        if (code) check(was_packet(at, code) || (!device && was_late_packet(at, code)));
        const bool purged = src.purges() != purges;
        if (purged) check(device && kind == SourceKind::com_port && code == 0);
        if (device && used == 5 && !purged) check(kind == SourceKind::usb_port && code == 0);
        check(used <= 5 || purged);
    }
    return 0;
}
