// Centring a dialog over its owner; the rule is explained in placement.h.
#include "win/placement.h"

#include <algorithm>

namespace orv::win {
namespace {

LONG centred(LONG from, LONG to, LONG length) {
    return from + (to - from - length) / 2;
}

// The start of a run of `length` moved onto [from, to); when it cannot fit, at `from`.
LONG onto(LONG start, LONG length, LONG from, LONG to) {
    return std::max(from, std::min(start, to - length));
}

} // namespace

POINT centred_position(SIZE size, const RECT* owner, const RECT& work) {
    const bool over_owner =
        owner && (owner->right - owner->left >= size.cx || owner->bottom - owner->top >= size.cy);
    const RECT& around = over_owner ? *owner : work;
    const LONG x = centred(around.left, around.right, size.cx);
    const LONG y = centred(around.top, around.bottom, size.cy);
    return POINT{onto(x, size.cx, work.left, work.right), onto(y, size.cy, work.top, work.bottom)};
}

void centre_over_owner(HWND dialog) {
    RECT self{};
    if (!GetWindowRect(dialog, &self)) return;
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner) owner = GetParent(dialog);
    RECT owner_rect{};
    const bool has_owner = owner && !IsIconic(owner) && GetWindowRect(owner, &owner_rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(has_owner ? owner : dialog, MONITOR_DEFAULTTONEAREST),
                         &monitor))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
    const SIZE size{self.right - self.left, self.bottom - self.top};
    const POINT at = centred_position(size, has_owner ? &owner_rect : nullptr, monitor.rcWork);
    SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace orv::win
