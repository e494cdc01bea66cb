#include "viewer/window/placement.h"

#include <algorithm>

namespace orv::window {

namespace {

// The nearest corner at which the window lies on the work area (its top left, when it is larger).
Place inside(const Box& work, int width, int height, Place p) {
    p.x = std::max(work.left, std::min(p.x, work.right - width));
    p.y = std::max(work.top, std::min(p.y, work.bottom - height));
    return p;
}

bool fits(const Box& work, int width, int height, Place p) {
    return p.x >= work.left && p.y >= work.top && p.x + width <= work.right &&
           p.y + height <= work.bottom;
}

bool is_taken(std::span<const Place> taken, Place p) {
    return std::find(taken.begin(), taken.end(), p) != taken.end();
}

} // namespace

Place device_window_place(const Box& work, const Box& manager, int width, int height,
                          const std::optional<Place>& remembered, std::span<const Place> taken) {
    if (remembered) return inside(work, width, height, *remembered);
    const Place beside[] = {
        {manager.right + kPlaceGap, manager.top},
        {manager.left, manager.bottom + kPlaceGap},
        {manager.left - kPlaceGap - width, manager.top},
        {manager.left, manager.top - kPlaceGap - height},
    };
    Place p = inside(work, width, height, {work.right - width, work.top});
    for (const Place& b : beside) {
        // Along the manager's side the window may slide to stay on the screen; across it, not.
        const bool across_x = &b == &beside[0] || &b == &beside[2];
        Place q = inside(work, width, height, b);
        if (across_x ? q.x != b.x : q.y != b.y) continue;
        if (fits(work, width, height, q)) {
            p = q;
            break;
        }
    }
    while (is_taken(taken, p)) {
        const Place next{p.x + kCascadeStep, p.y + kCascadeStep};
        if (!fits(work, width, height, next)) break;
        p = next;
    }
    return p;
}

int fitting_scale(const Box& work, int picture_w, int picture_h, int extra_w, int extra_h,
                  int wanted) {
    int s = std::clamp(wanted, 1, 4);
    while (s > 1 &&
           (picture_w * s + extra_w > work.width() || picture_h * s + extra_h > work.height()))
        --s;
    return s;
}

} // namespace orv::window
