// The viewer's frame reception over a fuzzed stream from the device, with the viewer's buffers
// and limits: the reference pictures and the receive buffer sized from the device's screen (F
// and 2F bytes), the header read as a u16 size and its rest, checked once by the decoder (made
// with the receive buffer's room) before the payload is read, the payload applied under that
// check, and a decoded region brought into the frame bitmap (straight rows, or the 4-bit bitmap
// straight or turned).
//
// Input: byte 0 chooses the kind (bits 0-2), a turned screen (bit 3, 2- and 4-bit kinds) and
// its rotation (bit 4: 270, else 90); byte 1 the screen size; the rest is what the device sends,
// frame after frame. A rejected frame must leave the reference unchanged; a decoded region must
// lie inside the picture and its bitmap.
#include "link/bytes.h"
#include "link/frame_codec.h"
#include "viewer/session/turned_frames.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace orv::link;
using orv::session::DeviceRect;
using orv::session::dib_row_bytes;
using orv::session::Picture4;

void check(bool ok) {
    if (!ok) abort();
}

// One decoder per payload limit, kept across inputs as the viewer keeps its own.
FrameDecoder& decoder_for(size_t limit) {
    static std::map<size_t, std::unique_ptr<FrameDecoder>> decoders;
    auto& d = decoders[limit];
    if (!d) d = std::make_unique<FrameDecoder>(limit);
    return *d;
}

struct Size {
    unsigned w, h;
};
constexpr Size kScreens[] = {{64, 40}, {40, 64}, {100, 30}, {30, 100}, {240, 16}, {8, 8}};

// The device depth behind a kind (2 bits shown as 4).
unsigned shown_bits(FrameKind k) {
    const unsigned b = frame_bits_per_pixel(k);
    return k == FrameKind::irgb4 ? 16 : b == 2 ? 4 : b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const FrameKind kinds[] = {FrameKind::rgb16,  FrameKind::index8, FrameKind::index4,
                                      FrameKind::index2, FrameKind::irgb4,  FrameKind::alternate};
    const FrameKind kind = kinds[(data[0] & 7) % 6];
    const bool alternate = kind == FrameKind::alternate;
    const bool turned = (data[0] & 8) && (kind == FrameKind::index4 || kind == FrameKind::index2);
    const uint32_t rotation = (data[0] & 16) ? 270 : 90;
    const Size screen = alternate ? Size{kAlternateWidth, kAlternateHeight}
                                  : kScreens[data[1] % std::size(kScreens)];
    const Size main = kScreens[data[1] % std::size(kScreens)];

    // The viewer's buffers: F bytes for each reference, 2F + 20 for the receive buffer, where F
    // holds the main screen's frame or the alternate screen's (2 bits, shown as 4).
    const size_t F =
        std::max(size_t(main.w) * main.h * shown_bits(alternate ? FrameKind::rgb16 : kind) / 8,
                 size_t(kAlternateWidth) * kAlternateHeight * 4 / 8);
    static std::vector<uint8_t> reference, before;
    reference.assign(F, 0);
    const size_t room = 2 * F; // the receive buffer's room behind the header
    FrameDecoder& decoder = decoder_for(room);

    const unsigned columns = turned ? screen.h : screen.w, rows = turned ? screen.w : screen.h;
    const size_t pitch = frame_row_bytes(kind, columns);
    const bool straight = kind == FrameKind::rgb16 || kind == FrameKind::index8;
    const int bits = int(frame_bits_per_pixel(kind));
    const size_t stride = dib_row_bytes(int(screen.w), straight ? bits : 4);
    std::vector<uint8_t> bitmap(stride * screen.h);

    const uint8_t* in = data + 2;
    size_t n = size - 2, at = 0;
    const bool two_bit = kind == FrameKind::index2 || alternate;
    while (n - at >= 2) {
        const uint16_t header_size = get_u16(in + at);
        if (two_bit && (header_size < 20 || header_size > 1024)) break; // the session ends
        if (header_size != kFrameHeaderSize) {                          // resynchronise
            std::fill(reference.begin(), reference.end(), 0);
            at += 2;
            continue;
        }
        if (n - at < kFrameHeaderSize) break;
        const uint8_t* head = in + at;
        at += kFrameHeaderSize;
        if (pitch * rows > reference.size()) { // resynchronise
            std::fill(reference.begin(), reference.end(), 0);
            continue;
        }
        // The viewer's one header check: size, data length against the room, region.
        const CheckedHeader checked = decoder.check_header(kind, head, columns, rows);
        const FrameHeader& h = checked.header();
        if (checked.status() == FrameStatus::bad_header ||
            checked.status() == FrameStatus::too_long) {
            std::fill(reference.begin(), reference.end(), 0);
            continue;
        }
        if (h.data_length == 0) continue;
        if (n - at < h.data_length) break;
        // The payload in a buffer of its own size, so that any read past it is caught.
        std::vector<uint8_t> payload(in + at, in + at + h.data_length);
        at += h.data_length;
        before = reference;
        std::optional<FrameRegion> region;
        const FrameStatus st = decoder.decode(checked, payload.data(),
                                              {reference.data(), pitch, columns, rows}, &region);
        if (st != FrameStatus::ok) {
            check(reference == before);
            std::fill(reference.begin(), reference.end(), 0);
            continue;
        }
        if (!region) continue;
        check(region->left <= region->right && region->right < columns);
        check(region->top <= region->bottom && region->bottom < rows);
        const DeviceRect r{region->left, region->top, region->right, region->bottom};
        if (straight) {
            const size_t row = frame_row_bytes(kind, screen.w);
            for (int y = r.y1; y <= r.y2; ++y)
                std::memcpy(bitmap.data() + size_t(y) * stride, reference.data() + size_t(y) * row,
                            row);
            continue;
        }
        const Picture4 dst{bitmap.data(), stride, int(screen.w), int(screen.h)};
        if (turned) {
            const DeviceRect got =
                orv::session::convert_turned(reference.data(), bits, rotation, r, dst);
            check(got.x1 >= 0 && got.y1 >= 0 && got.x2 < int(screen.w) && got.y2 < int(screen.h));
        } else {
            orv::session::copy_rows_to_4bit(reference.data(), bits, r, dst);
        }
    }
    return 0;
}
