// Where a dialog opens: centred over the window that owns it, and always wholly on the work area
// of the owner's monitor, so a dialog of a window dragged half off the screen (or of a small
// device window) is still reachable. One rule for every dialog of every program:
//
// - the dialog is centred over its owner, unless there is none, it is minimised, or it is smaller
//   than the dialog both ways (the dialog would hide it wholly): then over the work area;
// - the result is moved onto the work area (a dialog larger than the area keeps its top-left
//   corner on it, where its title bar and first controls are).
//
// Thread use: centre_over_owner on the thread that owns the dialog; the rule is a pure function.
#pragma once

#include <windows.h>

namespace orv::win {

// The top-left corner for a dialog of `size`: over `owner` (nullptr: none) within `work`.
POINT centred_position(SIZE size, const RECT* owner, const RECT& work);

// Moves `dialog` by that rule (its owner, else its parent; the work area of the monitor nearest
// the owner, else nearest the dialog). Size and Z order stay.
void centre_over_owner(HWND dialog);

} // namespace orv::win
