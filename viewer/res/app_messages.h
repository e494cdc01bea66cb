// The messages the viewer's session engine posts to windows, one number each (WM_APP and up).
// Window procedures switch on these names; no engine message travels as a WM_COMMAND menu id.
//
// Every message is posted (PostMessageW), never sent, so a session thread never waits for the
// GUI thread. Coordinates are device pixels of the bitmap of the screen being shown, corners
// included, each in 16 bits (screens are at most 4096 pixels a side).
#pragma once

#include <windows.h>

#include <cstdint>

namespace orv::app {

// Session thread -> device window: a frame was brought into the shown bitmap.
//   wParam = MAKEWPARAM(x1, y1), lParam = MAKELPARAM(x2, y2): the bitmap rectangle it changed.
// The window turns it into its own rectangle for its scale, rotation, skin and toolbar
// (orv::session::mark_rect) and invalidates that with erasing.
inline constexpr UINT kMsgFramePainted = WM_APP + 1;

// Session thread -> device window: the device's palette changed and new frame bitmaps are in
// place. wParam = 0, lParam = 0. The window asks for a whole frame, as "Refresh display" does.
inline constexpr UINT kMsgPaletteChanged = WM_APP + 2;

// Session thread -> the window named when the request was posted: a one-shot request of the
// slot's mailbox was served; its results are in the slot's request buffers.
//   wParam = slot, lParam = the request's tag (post_request's return value).
// A request that was given up or replaced by a newer one is never reported.
inline constexpr UINT kMsgRequestDone = WM_APP + 3;

// Link or session thread -> device window: the device is gone. The window tears the connection
// down as for WM_CLOSE (it must not ask the user anything first).
//   wParam = kPeerClosed or kPeerSilent, lParam = 0.
inline constexpr UINT kMsgPeerGone = WM_APP + 4;
inline constexpr WPARAM kPeerClosed = 0; // the device closed the link or the link failed
inline constexpr WPARAM kPeerSilent = 1; // the device stopped answering within the time limit

// Messages of the windows' own, past the engine's range.
inline constexpr UINT kMsgFirstWindowMessage = WM_APP + 64;

// The discovery socket's read notice to the LAN discovery dialog (WSAAsyncSelect, FD_READ).
inline constexpr UINT kMsgRepliesWaiting = kMsgFirstWindowMessage + 15;

// Session thread -> explorer: the transfer job of its slot is over (wParam = slot).
inline constexpr UINT kMsgTransferDone = kMsgFirstWindowMessage + 16;

// Session thread -> manager: the playback of a slot ended by itself.
//   wParam = slot, lParam = the playback's generation (stale ones are ignored).
inline constexpr UINT kMsgPlaybackDone = kMsgFirstWindowMessage + 32;

// The rectangle of a kMsgFramePainted.
struct PaintedRect {
    int x1, y1, x2, y2;
};
inline PaintedRect painted_rect(WPARAM wp, LPARAM lp) {
    return {int(LOWORD(wp)), int(HIWORD(wp)), int(LOWORD(lp)), int(HIWORD(lp))};
}

} // namespace orv::app
