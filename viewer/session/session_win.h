// The session engine's entry points: handshake, frame bitmaps, frame pass, session thread, input
// queue and the one-shot requests (jobs of the slot's queue, session_jobs_win.h). Which thread
// calls each is stated on it; the messages the engine posts to windows are in
// viewer/res/app_messages.h:
//   kMsgFramePainted   to the device window after each frame brought into a bitmap
//   kMsgPaletteChanged to the device window after new bitmaps for a new device palette
//   kMsgPeerGone       to the device window when the device closed the link or stopped answering
//   kMsgJobDone        to the window that submitted a job (a request too) when it is over
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "client/session.h"
#include "viewer/res/app_messages.h"
#include "viewer/session/session_state_win.h"

namespace orv::session {

// What one LOGIN of the password step gave (the client core's answer: accepted, refused,
// refused_last, no_answer, lost).
using LoginAnswer = orv::client::LoginResult;
// Sends one password (at most 31 characters) as LOGIN on the slot's link and reads the device's
// status word. Given to the prompt by the handshake, valid only during the prompt's call.
using LoginTry = std::function<LoginAnswer(const std::string& password)>;
// The password step of a handshake: asks the user and tries each password typed with
// `try_login`, until the device accepts one (true) or the user gives up or no more tries are
// possible (false). The shell's password dialog tries each OK while it stays open.
using PasswordPrompt = std::function<bool(uint32_t slot, const LoginTry& try_login)>;
// A prompt that asks `next` for one password per try (false: give up) and tries it, again after
// each refusal; for tests and callers that have their answers ready.
PasswordPrompt answer_each(std::function<bool(uint32_t slot, std::string& password)> next);

enum class HandshakeEnd {
    ok,
    refused,       // the device answered, but not as a usable device (reply, depth, screen)
    not_answering, // an exchange ran out of time, or the device kept answering HELLO with PING
    no_password,   // the device wants a password and none was accepted (or the user gave up)
    closed,        // the device closed the link during the password step
    busy,          // a handshake already runs on this slot (one is never started inside another)
    failed,        // a link or bitmap error
};

struct HandshakeResult {
    HandshakeEnd end = HandshakeEnd::failed;
    operator bool() const { return end == HandshakeEnd::ok; }
};

// GUI thread, once the slot's link is connected: HELLO, GETDEVINFO, the password step, GETPALETTE,
// counters reset, frame bitmaps. On success the slot is in use under the device's name; on failure
// the slot's name is empty (the caller closes the link and abandons or retries the slot). Each
// exchange has the link's silence limit as its deadline (about 20 s), however the device trickles
// its bytes; the time the user spends in the password prompt does not count. The prompt may run a
// modal loop that dispatches timers and messages: a handshake asked for on the same slot
// meanwhile ends at once with `busy` and touches nothing.
HandshakeResult handshake(SessionProgram& p, uint32_t slot, const PasswordPrompt& prompt);
// The same steps on the thread that holds the slot's link for the while (a connection flow's
// worker), short of marking the slot in use: on success `device_name` is the name the GUI thread
// claims the slot under. The slot's name must be empty and stays so; the prompt runs on this
// thread; a second call on the slot while one runs ends at once with `busy`.
HandshakeResult handshake_steps(SessionProgram& p, uint32_t slot, const PasswordPrompt& prompt,
                                std::string& device_name);

// After a handshake (on its thread) or a palette change (session thread): creates the bitmaps and
// buffers for the slot's screen description and swaps them in under the paint lock.
bool create_frame_bitmaps(SessionProgram& p, uint32_t slot);
// Bytes of one frame in the device's layout (2 bits counted as 4; the alternate frame fits too).
size_t frame_bytes(const client::ConnectionRecord& r);
// GUI thread, after the session thread has ended: frees bitmaps and buffers.
void free_frame_bitmaps(SessionProgram& p, uint32_t slot);

// Session thread: fetches and applies at most one frame.
void frame_pass(SessionProgram& p, uint32_t slot);

// GUI thread: starts the slot's session thread (alive 1, the job queue empty, the event queue
// allocated); SessionState::window must be set first. False when the thread cannot be created.
bool start_session(SessionProgram& p, uint32_t slot);
// GUI thread: clears alive, aborts waits on the link, waits for the thread and closes its handle;
// jobs still queued end unreported.
void stop_session(SessionProgram& p, uint32_t slot);

// GUI thread: appends one 8-byte input event to the window's queue. A full queue (512 events) is
// first sent as batches from the calling thread, so no event is lost or reordered. False only when
// the window has no queue (not started).
bool queue_input(SessionProgram& p, uint32_t slot, const uint8_t event[8]);
// Either thread: sends every queued event in batches of at most 127, in queue order.
void send_input_batches(SessionProgram& p, uint32_t slot);

// One-shot requests, GUI thread only: each is a job of the slot's queue. A request (GETDIR,
// DELETEFILE, NEWFOLDER, RENAME, SYSINFO, GETPROGRAMS; is_one_shot_request) takes its parameters
// from p.requests[slot], filled first and copied when it is posted. post_request returns the
// request's tag (its job id, never 0; 0 when no session runs or the code is not a request); the
// session thread serves it after the jobs queued before it and then posts kMsgJobDone(slot, tag)
// to `notify` (may be null). Only the request posted last stores its results in p.requests[slot]:
// a reply that arrives for a request given up (end_request) or replaced is dropped.
uint32_t post_request(SessionProgram& p, uint32_t slot, uint32_t code, HWND notify = nullptr);
// True when request `tag` has been served (its results are in p.requests[slot]).
bool request_served(const SessionProgram& p, uint32_t slot, uint32_t tag);
// Gives request `tag` up: not sent if it has not gone out yet, its results dropped otherwise.
void end_request(SessionProgram& p, uint32_t slot, uint32_t tag);
// Posts a one-shot request and blocks until its kMsgJobDone arrives or `polls` x 10 ms have
// passed (the limits of the calling windows: 200 for GETDIR, RENAME, DELETEFILE, 500 for SYSINFO
// and GETPROGRAMS); other messages stay queued. Gives the request up when it was not served, and
// reports whether it was.
bool run_request(SessionProgram& p, uint32_t slot, uint32_t code, uint32_t polls);

// Session thread, inside a job's run: one GETDIR exchange for `path`; false when the device gave
// no listing that decodes (then `out` is empty).
bool list_device_folder(SessionProgram& p, uint32_t slot, const std::string& path,
                        std::vector<orv::link::DirEntry>& out);
// Session thread, inside a job's run: one DELETEFILE or NEWFOLDER exchange for `path`; true when
// the device answered with its done word ('a').
bool path_request_now(SessionProgram& p, uint32_t slot, uint8_t code, const std::string& path);
// Session thread, inside a job's run: one RENAME exchange (each name under 256 bytes); true when
// the device answered with its done word.
bool rename_request_now(SessionProgram& p, uint32_t slot, const std::string& from,
                        const std::string& to);

} // namespace orv::session
