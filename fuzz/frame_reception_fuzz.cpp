// The viewer's frame reception over a fuzzed stream from the device, with the viewer's buffers
// and limits: the client core's frame store shaped for the screen and pointed at a bitmap's rows
// (32-bit row ends, as a DIB section), its payload limit the receive buffer's room (2F bytes),
// the header read as a u16 size and its rest, checked once by the store before the payload is
// read, and the payload applied under that check (16- and 8-bit frames and the 4-bit pictures
// straight into the bitmap, 2-bit pictures and turned frame buffers through the store's own
// frame picture).
//
// Input: byte 0 chooses the kind (bits 0-2), a turned screen (bit 3, 2- and 4-bit kinds) and
// its rotation (bit 4: 270, else 90); byte 1 the screen size; the rest is what the device sends,
// frame after frame. A rejected frame must leave the bitmap unchanged; a changed region must
// lie inside the screen; the bitmap's row padding is never written.
#include "client/frame_store.h"
#include "client/turned_frames.h"
#include "link/bytes.h"
#include "link/frame_codec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace orv::link;
using orv::client::dib_row_bytes;

void check(bool ok) {
    if (!ok) abort();
}

struct Size {
    unsigned w, h;
};
constexpr Size kScreens[] = {{64, 40}, {40, 64}, {100, 30}, {30, 100}, {240, 16}, {8, 8}};

// The device depth behind a kind (2 bits shown as 4).
unsigned device_bits(FrameKind k) {
    const unsigned b = frame_bits_per_pixel(k);
    return k == FrameKind::irgb4 ? 16 : b == 2 ? 4 : b;
}

constexpr uint8_t kPadding = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const FrameKind kinds[] = {FrameKind::rgb16,  FrameKind::index8, FrameKind::index4,
                                      FrameKind::index2, FrameKind::irgb4,  FrameKind::alternate};
    const FrameKind kind = kinds[(data[0] & 7) % 6];
    const bool alternate = kind == FrameKind::alternate;
    const uint32_t rotation = (data[0] & 8) ? ((data[0] & 16) ? 270 : 90) : 0;
    const Size screen = alternate ? Size{kAlternateWidth, kAlternateHeight}
                                  : kScreens[data[1] % std::size(kScreens)];
    const Size main = kScreens[data[1] % std::size(kScreens)];

    // The viewer's receive buffer: 2F + 20 bytes, where F holds the main screen's frame or the
    // alternate screen's (2 bits, shown as 4).
    const size_t F =
        std::max(size_t(main.w) * main.h * device_bits(alternate ? FrameKind::rgb16 : kind) / 8,
                 size_t(kAlternateWidth) * kAlternateHeight * 4 / 8);
    const unsigned bits = orv::client::shown_bits(kind);
    const size_t stride = dib_row_bytes(int(screen.w), int(bits));
    const size_t row = orv::client::shown_row_bytes(kind, screen.w);
    static std::vector<uint8_t> bitmap, before;
    bitmap.assign(stride * screen.h, kPadding);
    // One store kept across inputs, as the viewer keeps one per session.
    static orv::client::FrameStore store;
    check(store.size_for({kind, screen.w, screen.h, rotation}, bitmap, stride, 2 * F));

    const uint8_t* in = data + 2;
    size_t n = size - 2, at = 0;
    const bool two_bit = kind == FrameKind::index2 || alternate;
    while (n - at >= 2) {
        const uint16_t header_size = get_u16(in + at);
        if (two_bit && (header_size < 20 || header_size > 1024)) break; // the session ends
        if (header_size != kFrameHeaderSize) {                          // resynchronise
            store.restart();
            at += 2;
            continue;
        }
        if (n - at < kFrameHeaderSize) break;
        const uint8_t* head = in + at;
        at += kFrameHeaderSize;
        const CheckedHeader checked = store.check_header(head);
        const FrameHeader& h = checked.header();
        if (checked.status() == FrameStatus::bad_header ||
            checked.status() == FrameStatus::too_long) {
            store.restart();
            continue;
        }
        if (h.data_length == 0) continue;
        if (n - at < h.data_length) break;
        // The payload in a buffer of its own size, so that any read past it is caught.
        std::vector<uint8_t> payload(in + at, in + at + h.data_length);
        at += h.data_length;
        before = bitmap;
        if (store.apply(checked, payload.data()) != FrameStatus::ok) {
            check(bitmap == before);
            store.restart();
            continue;
        }
        const auto& region = store.last_region();
        if (region) {
            check(region->left <= region->right && region->right < screen.w);
            check(region->top <= region->bottom && region->bottom < screen.h);
        }
    }
    for (unsigned y = 0; y < screen.h; ++y)
        check(std::all_of(bitmap.begin() + ptrdiff_t(y * stride + row),
                          bitmap.begin() + ptrdiff_t((y + 1) * stride),
                          [](uint8_t b) { return b == kPadding; }));
    return 0;
}
