// Where a device window opens and at what scale it fits: clear of the connection manager, at the
// place its definition remembers when that is still on the screen, and never larger than the
// screen's work area. Portable, pure; the device window's shell measures the rectangles.
#pragma once

#include <optional>
#include <span>

namespace orv::window {

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct Place {
    int x = 0, y = 0;
    bool operator==(const Place&) const = default;
};

// Space kept between the manager and a window beside it, and the step between windows that would
// open at one place.
constexpr int kPlaceGap = 8;
constexpr int kCascadeStep = 24;

// The top-left corner of a window of width x height on the work area `work`: its remembered
// place moved just as far as it must to lie wholly on the work area; without one, beside the
// manager (right of it, else below, left, above), else the work area's top-right corner. A
// corner where another device window already opened (`taken`) steps down and right while the
// window still fits.
Place device_window_place(const Box& work, const Box& manager, int width, int height,
                          const std::optional<Place>& remembered, std::span<const Place> taken);

// The largest scale from `wanted` down to 1 at which a window whose picture is picture_w x
// picture_h at scale 1 (turned as shown) and whose frame, menu and toolbar add extra_w x extra_h
// fits the work area. 1 when even that does not fit.
int fitting_scale(const Box& work, int picture_w, int picture_h, int extra_w, int extra_h,
                  int wanted);

} // namespace orv::window
