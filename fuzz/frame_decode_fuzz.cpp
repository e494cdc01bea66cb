// Fuzz target: the viewer's frame decoder. The first byte chooses the kind of frame, the rest is
// a received frame (header and payload). A rejected frame must leave the reference unchanged.
#include "link/frame_codec.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

using namespace orv::link;

// One decoder per payload limit, kept across inputs as the viewer keeps its own.
FrameDecoder& decoder_for(size_t limit) {
    static std::map<size_t, std::unique_ptr<FrameDecoder>> decoders;
    auto& d = decoders[limit];
    if (!d) d = std::make_unique<FrameDecoder>(limit);
    return *d;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const FrameKind kinds[] = {FrameKind::rgb16,  FrameKind::index8, FrameKind::index4,
                                      FrameKind::index2, FrameKind::irgb4,  FrameKind::alternate};
    const FrameKind kind = kinds[data[0] % 6];
    const unsigned w = kind == FrameKind::alternate ? kAlternateWidth : 64;
    const unsigned h = kind == FrameKind::alternate ? kAlternateHeight : 40;
    const size_t pitch = frame_row_bytes(kind, w) + (data[0] >> 7);
    static std::vector<uint8_t> ref, before;
    ref.assign(pitch * h, 0x3C);
    before = ref;
    // The conforming bound of the kind, so the too_long path is reached as well.
    FrameDecoder& dec = decoder_for(frame_payload_bound(kind, w, h));
    // The frame in a buffer of its own size, so that any read past it is caught.
    std::vector<uint8_t> frame(data + 1, data + size);
    const FrameStatus st = dec.decode(kind, frame.data(), frame.size(), {ref.data(), pitch, w, h});
    if (st != FrameStatus::ok && ref != before) abort();
    return 0;
}
