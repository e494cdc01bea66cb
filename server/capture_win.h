// Screen capture: start-up (GAPI probe, platform, geometry), the capture thread and the frame
// hand-over with the session thread.
//
// Hand-over of one frame, and what happens when it is late. The session thread asks for a frame
// and waits at most 1000 ms; a capture can take longer. A frame must never move the device's
// history unless it is sent, and a frame computed before a RESYNC must never be sent after it
// (the viewer would apply it to a zeroed reference). So every request goes through one state
// word, changed only by compare-and-swap:
//   idle -> working      the session thread issues a request (only from idle)
//   working -> done      the capture thread finished in time; the session thread sends the frame
//                        and sets idle
//   working -> abandoned the session thread gave up waiting; it sends nothing
//   abandoned -> idle    the capture thread, finishing an abandoned frame, puts the history of the
//                        frame's region back as it was before the frame and drops the frame
// The frame-ready event is reset before each request, so a late signal never satisfies a later
// request. While a capture is abandoned, a new request or a RESYNC first waits (up to 1000 ms,
// then gives up like a late frame) for the capture thread to finish and undo it, so no capture
// runs while the histories are zeroed and no late frame is ever sent.
//
// Threads: capture_startup on the GUI thread; capture_thread is the capture thread;
// request_frame and reset_histories on the session thread.
#pragma once

#include "server/server_state_win.h"

namespace orv::server {

// Start-up steps: GAPI probe and depth, platform, 16-bit access flag, geometry; builds the
// reduction table. False when the depth is not supported (the caller shows the message).
bool capture_startup(ServerState& state);
// Allocates the frame buffers and the two events (before the capture thread starts).
void capture_allocate(ServerState& state);

DWORD capture_thread(void* state);

// Issues one frame request and waits for it; the frame's bytes, or an empty span when the
// capture did not finish within 1000 ms (nothing may be sent then). `tiles`: the session chose
// tile frames.
std::span<const uint8_t> request_frame(ServerState& state, uint8_t code, bool tiles);
// RESYNC: zeroes the main and alternate histories once no capture is in progress, and starts the
// tile stream afresh.
void reset_histories(ServerState& state);

const wchar_t* video_mode_text(VideoMode m);

} // namespace orv::server
