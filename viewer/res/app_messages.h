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

// Session thread -> the window that submitted a job (session_jobs_win.h): the job is over; its
// results are in the job, which the window holds.
//   wParam = slot, lParam = the job's id (SessionJob::id; post_request's tag for a request).
// A cancelled job (its window is going) is never reported; a window ignores ids it no longer
// holds.
inline constexpr UINT kMsgJobDone = WM_APP + 3;

// Link or session thread -> device window: the device is gone. The window ends its session
// thread first (so nothing posts to it while it asks), asks what a close by the user asks (a
// recording in progress), then goes and tells its host, which tells the user.
//   wParam = kPeerClosed or kPeerSilent, lParam = 0.
inline constexpr UINT kMsgPeerGone = WM_APP + 4;
inline constexpr WPARAM kPeerClosed = 0; // the device closed the link or the link failed
inline constexpr WPARAM kPeerSilent = 1; // the device stopped answering within the time limit

// Messages of the windows' own, past the engine's range.
inline constexpr UINT kMsgFirstWindowMessage = WM_APP + 64;

// The discovery socket's read notice to the LAN discovery dialog (WSAAsyncSelect, FD_READ).
inline constexpr UINT kMsgRepliesWaiting = kMsgFirstWindowMessage + 15;

// Session thread -> manager: the playback of a slot ended by itself.
//   wParam = slot, lParam = the playback's generation (stale ones are ignored).
inline constexpr UINT kMsgPlaybackDone = kMsgFirstWindowMessage + 32;

// Proxy worker -> "Proxy Server" dialog: the list request or an attach is over; its results are
// in the exchange the dialog holds. wParam = the exchange's number, lParam = 0.
inline constexpr UINT kMsgProxyExchangeDone = kMsgFirstWindowMessage + 20;

// Winsock -> connection manager: a device that dialled in and was greeted has sent something, or
// closed (WSAAsyncSelect FD_READ | FD_CLOSE). wParam = the socket, lParam = the event.
inline constexpr UINT kMsgInboundReady = kMsgFirstWindowMessage + 21;

// Handshake worker -> the window that started it (a connecting or found-devices dialog, or the
// manager for a device that dialled in): the handshake is over; its result is in the run the
// window holds. wParam = the run's number, lParam = 0.
inline constexpr UINT kMsgHandshakeDone = kMsgFirstWindowMessage + 22;

// Handshake worker -> the same window: the device wants a password; the window shows "Password
// Required" while the worker waits. wParam = the run's number, lParam = 0.
inline constexpr UINT kMsgPasswordWanted = kMsgFirstWindowMessage + 23;

// Handshake worker -> "Password Required": the device's answer to the password last offered.
// wParam = the LoginAnswer, lParam = 0.
inline constexpr UINT kMsgLoginAnswered = kMsgFirstWindowMessage + 24;

// The rectangle of a kMsgFramePainted.
struct PaintedRect {
    int x1, y1, x2, y2;
};
inline PaintedRect painted_rect(WPARAM wp, LPARAM lp) {
    return {int(LOWORD(wp)), int(HIWORD(wp)), int(LOWORD(lp)), int(HIWORD(lp))};
}

} // namespace orv::app
