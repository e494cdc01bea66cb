// Fuzz target: the viewer's side of tile frames. The first byte chooses the kind and whether the
// rest is taken as inflated tile records (bit 7 clear: the record parser at full speed, with a
// region from the next four bytes) or as the uncompressed source of a fresh tile frame, which is
// deflated here so that the frame passes the CRC and zlib and reaches the records through the
// decoder as a device's frame would. A refused frame must leave the reference unchanged.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/tile_frames.h"

#include <zlib.h>

#include <cstdlib>
#include <vector>

using namespace orv::link;

namespace {

std::vector<uint8_t> deflated(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out(compressBound(uLong(size)) + 16);
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) return {};
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    static const FrameKind kinds[] = {FrameKind::rgb16,  FrameKind::index8, FrameKind::index4,
                                      FrameKind::index2, FrameKind::irgb4,  FrameKind::alternate};
    const FrameKind kind = kinds[(data[0] & 0x7F) % 6];
    const unsigned w = kind == FrameKind::alternate ? kAlternateWidth : 64;
    const unsigned h = kind == FrameKind::alternate ? kAlternateHeight : 40;
    const size_t pitch = frame_row_bytes(kind, w) + (data[0] & 1);
    static std::vector<uint8_t> ref, before;
    ref.assign(pitch * h, 0x3C);
    before = ref;
    const PictureView view{ref.data(), pitch, w, h};
    const FrameRegion region{uint16_t(data[1] % w), uint16_t(data[2] % h), uint16_t(data[3] % w),
                             uint16_t(data[4] % h)};
    // Both paths copy the bytes into buffers of their own size, so any read past them is caught.
    const std::vector<uint8_t> body(data + 5, data + size);
    if (!(data[0] & 0x80)) {
        if (!detail::apply_tile_records(kind, body, region, view) && ref != before) abort();
        return 0;
    }
    const std::vector<uint8_t> z = deflated(body.data(), body.size());
    if (z.empty()) return 0;
    std::vector<uint8_t> frame(kFrameHeaderSize + z.size());
    FrameHeader hd;
    hd.flags = kFrameFlagAlways | kFrameFlagTiles | kFrameFlagFresh;
    hd.data_length = uint32_t(z.size());
    hd.crc = crc32(z.data(), z.size());
    hd.left = region.left, hd.top = region.top, hd.right = region.right, hd.bottom = region.bottom;
    encode_frame_header(hd, frame.data());
    std::copy(z.begin(), z.end(), frame.begin() + kFrameHeaderSize);
    static FrameDecoder dec(frame_payload_bound(FrameKind::rgb16, 64, 40));
    if (dec.decode(kind, frame.data(), frame.size(), view) != FrameStatus::ok && ref != before)
        abort();
    return 0;
}
