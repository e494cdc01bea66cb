// AVI frames with the cursor drawn into a copy of the screen.
#include "viewer/skins/avi_frame.h"

#include "imaging/convert.h"

#include <algorithm>

namespace orv::skins {
namespace {

void draw_cursor(img::ImageRecord& frame, const CursorOverlay& c) {
    const int row_bytes = c.row_bytes ? c.row_bytes : c.width * 3;
    const int x0 = std::max(0, c.x), y0 = std::max(0, c.y);
    const int x1 = std::min(frame.width, c.x + c.width);
    const int y1 = std::min(frame.height, c.y + c.height);
    for (int y = y0; y < y1; ++y) {
        const uint8_t* src = c.pixels + size_t(y - c.y) * size_t(row_bytes);
        uint8_t* dst = frame.pixels + size_t(y) * size_t(frame.row_bytes);
        for (int x = x0; x < x1; ++x) {
            const uint8_t* s = src + 3 * (x - c.x);
            if (s[0] == 0 && s[1] == 255 && s[2] == 0) continue;
            std::copy(s, s + 3, dst + 3 * x);
        }
    }
}

} // namespace

int compose_avi_frame(const img::ImageRecord& screen, const CursorOverlay* cursor,
                      img::ImageRecord& frame) {
    img::image_free(frame);
    frame = img::ImageRecord{};
    if (!screen.data()) return img::kBadArgument;
    frame.coding = img::kRaw;
    int status = img::transcode(screen, frame, 1);
    if (status == img::kOk) status = img::make_owned(frame);
    if (status == img::kOk && frame.depth != 24) status = img::operation(frame, img::kOpDepth, 24);
    if (status == img::kOk && !frame.top_first())
        status = img::kBadArgument; // a raw copy is always top row first
    if (status == img::kOk && cursor && cursor->pixels && cursor->width > 0 && cursor->height > 0)
        draw_cursor(frame, *cursor);
    if (status == img::kOk) {
        status = img::operation(frame, img::kOpFlip);
        frame.row_order = uint8_t((frame.row_order & ~img::kTopFirst) | img::kBottomFirst);
    }
    if (status != img::kOk) {
        img::image_free(frame);
        frame = img::ImageRecord{};
    }
    return status;
}

} // namespace orv::skins
