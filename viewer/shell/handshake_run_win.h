// A connection flow's handshake on a worker thread, so that no peer can hold the GUI thread: the
// flow prepares the slot and its link, starts the run and goes on answering its messages. The
// worker connects the link when asked, runs the handshake's steps and posts kMsgHandshakeDone to
// the window that started it; the GUI thread then finishes the run (claims the slot or closes
// the link) and opens the device window or tries again.
//
// The password step is marshalled: the worker posts kMsgPasswordWanted and waits; the window
// shows "Password Required" (answer_password_wanted), which hands each OK to the worker and gets
// the device's answer back by kMsgLoginAnswered while it stays open. Cancel gives up the wait,
// and so does abandoning the run (a flow's Cancel, the program's end), which also aborts the link.
//
// The run is shared: the worker holds a reference until it has posted its message, so a window
// that ends first leaves it nothing to touch but this record and the slot's link. A flow gives
// the slot back only after kMsgHandshakeDone (or end_handshake_run), never while a run holds it.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/session/session_win.h"
#include "viewer/shell/viewer_program_win.h"
#include "win/handle.h"

namespace orv::shell {

struct HandshakeRun {
    // Set by start_handshake_run before the worker starts.
    orv::session::SessionProgram* session = nullptr;
    uint32_t slot = 0;
    uint32_t number = 0;
    HWND notify = nullptr;
    bool connect_first = false;
    orv::win::Handle thread;

    // The worker's results, read on the GUI thread once kMsgHandshakeDone has arrived.
    bool connected = false; // false: the link's connect failed (Link::failure says why)
    orv::session::HandshakeResult result;
    std::string device_name;

    // The password desk, under `lock`: the text the dialog offers, or its giving up.
    std::mutex lock;
    std::condition_variable changed;
    bool offered = false, gave_up = false;
    std::string typed;
    HWND dialog = nullptr; // "Password Required", where the device's answers go
    std::atomic<bool> abandoned{false};

    HandshakeRun() = default;
    HandshakeRun(const HandshakeRun&) = delete;
    HandshakeRun& operator=(const HandshakeRun&) = delete;
    ~HandshakeRun();
};
using HandshakeRunPtr = std::shared_ptr<HandshakeRun>;

// GUI thread: starts the handshake of `slot` (its link open; connected unless `connect_first`)
// on a worker that reports to `notify` under `number`. Null when no thread could be made or a
// handshake already runs on the slot.
HandshakeRunPtr start_handshake_run(ViewerProgram& program, HWND notify, uint32_t slot,
                                    uint32_t number, bool connect_first);

// GUI thread, on kMsgPasswordWanted: shows "Password Required" over `owner` until the device
// accepts a password, the user cancels or the device hangs up.
void answer_password_wanted(ViewerProgram& program, HWND owner, HandshakeRun& run);

// Any thread: ends the run's waits at once (the link aborted, the password wait given up); the
// worker still posts kMsgHandshakeDone, with a failure.
void abandon_handshake_run(HandshakeRun& run);

// GUI thread, at the program's end: abandons the run and waits for its worker to end.
void end_handshake_run(HandshakeRun& run);

// GUI thread, after kMsgHandshakeDone: on success claims the slot under the device's name and
// returns true; otherwise closes the slot's link (the caller abandons or retries the slot).
bool finish_handshake_run(ViewerProgram& program, HandshakeRun& run);

} // namespace orv::shell
