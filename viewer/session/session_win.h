// The session engine's entry points: handshake, frame bitmaps, frame pass, session thread and the
// request mailbox. Which thread calls each is stated on it.
#pragma once

#include <functional>
#include <string>

#include "viewer/session/view_window_win.h"

namespace orv::session {

// Asks the user for the device's password; false when the user gives up. The shell turns this
// into the password dialog; tests supply answers. At most 31 characters are sent.
using PasswordPrompt = std::function<bool(uint32_t slot, std::string& password)>;

// GUI thread, once the slot's link is connected: HELLO, GETDEVINFO, the password step, GETPALETTE,
// counters reset, frame bitmaps. On success the slot is in use under the device's name; on failure
// the slot's name is empty (the caller closes the link and abandons or retries the slot).
bool handshake(SessionProgram& p, uint32_t slot, const PasswordPrompt& prompt);

// After a handshake (GUI thread) or a palette change (session thread): creates the bitmaps and
// buffers for the slot's screen description and swaps them in under the paint lock.
bool create_frame_bitmaps(SessionProgram& p, uint32_t slot);
// Bytes of one frame in the device's layout (2 bits counted as 4; the alternate frame fits too).
size_t frame_bytes(const ConnectionRecord& r);
// GUI thread, after the session thread has ended: frees bitmaps and buffers.
void free_frame_bitmaps(SessionProgram& p, uint32_t slot);

// Session thread: fetches and applies at most one frame.
void frame_pass(SessionProgram& p, uint32_t slot);

// GUI thread: starts the slot's session thread (alive 1, request 'R', request done 0 are set
// here); false when the thread cannot be created.
bool start_session(SessionProgram& p, uint32_t slot);
// GUI thread: clears alive, aborts waits on the link, waits for the thread and closes its handle.
void stop_session(SessionProgram& p, uint32_t slot);

// GUI thread: appends one 8-byte input event to the window's queue. A full queue (512 events) is
// first sent as batches from the calling thread, so no event is lost or reordered. False only when
// the window has no queue (not started).
bool queue_input(SessionProgram& p, uint32_t slot, const uint8_t event[8]);
// Either thread: sends every queued event in batches of at most 127, in queue order.
void send_input_batches(SessionProgram& p, uint32_t slot);

// GUI thread: posts a one-shot request and polls every 10 ms, at most `polls` times; returns the
// mailbox to streaming and reports whether the request was served.
bool run_request(SessionProgram& p, uint32_t slot, uint32_t code, uint32_t polls);

} // namespace orv::session
