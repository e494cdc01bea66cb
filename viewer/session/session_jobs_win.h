// The hand-over between windows and a slot's session thread: typed jobs in one queue.
//
// The session thread is the only thread that reads on a slot's link. A window that wants
// something of the device (a one-shot request, a transfer, a folder-tree plan, a
// resynchronisation after Refresh or a palette change) makes a job, submits it to the slot's
// queue and returns to its message loop at once; the session thread takes the jobs in order
// between frame passes, runs each on the link, and posts kMsgJobDone(slot, job id) to the job's
// window when it is over. The job object itself carries the parameters and the results: the
// window keeps its own reference and reads the results once the message with its id arrives.
//
// Threads: a job is filled on the GUI thread before submit_job and not touched there again until
// its kMsgJobDone, except through cancel() and the job's own locked progress record. run() is
// called on the session thread only. A window that closes calls cancel_jobs: queued jobs are
// dropped, the running one is asked to stop at its next exchange, and no cancelled job is
// reported.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace orv::session {

struct SessionProgram;

enum class JobKind : uint8_t {
    request,  // one-shot request: GETDIR, DELETEFILE, NEWFOLDER, RENAME, SYSINFO, GETPROGRAMS
    transfer, // files sent or received
    plan,     // the device's folder tree listed for a copy
    resync,   // Refresh display: RESYNC and a whole next frame
    palette,  // a palette change: the same, for the new bitmaps
};

class SessionJob {
  public:
    SessionJob(JobKind kind, HWND notify) : kind_(kind), notify_(notify) {}
    virtual ~SessionJob() = default;
    SessionJob(const SessionJob&) = delete;
    SessionJob& operator=(const SessionJob&) = delete;

    JobKind kind() const { return kind_; }
    HWND notify() const { return notify_; }
    // Given by submit_job (never 0): kMsgJobDone's lParam.
    uint32_t id() const { return id_; }
    // Any thread: asks the job to end at its next exchange (the user's Cancel); the job still
    // ends as usual and is reported.
    void stop() {
        stopping_ = true;
        on_stop();
    }
    bool stopping() const { return stopping_; }
    // Any thread: the job's window is going. The job stops, or never starts, and is not reported.
    void cancel() {
        cancelled_ = true;
        stop();
    }
    bool cancelled() const { return cancelled_; }
    // Set by the session thread once run() has returned (or the job was dropped unrun).
    bool finished() const { return finished_; }

    // Session thread: does the job on the slot's link.
    virtual void run(SessionProgram& p, uint32_t slot) = 0;
    // A request of post_request, whose results go to the slot's request buffers: submitting it
    // makes it the request posted last.
    virtual bool posted_request() const { return false; }

  private:
    friend void finish_job(SessionProgram&, uint32_t, SessionJob&, bool);
    friend bool submit_job(SessionProgram&, uint32_t, const std::shared_ptr<SessionJob>&);
    // Called by stop (any thread): a long job passes the word on to its own progress record.
    virtual void on_stop() {}

    JobKind kind_;
    HWND notify_;
    uint32_t id_ = 0;
    std::atomic<bool> stopping_{false}, cancelled_{false}, finished_{false};
};

using JobPtr = std::shared_ptr<SessionJob>;

constexpr size_t kJobQueueCapacity = 64;

// GUI thread: queues the job for the slot's session thread. False (and the job untouched) when
// no session runs on the slot or the queue is full.
bool submit_job(SessionProgram& p, uint32_t slot, const JobPtr& job);
// GUI thread: every job of `notify` on the slot is cancelled; queued ones never run.
void cancel_jobs(SessionProgram& p, uint32_t slot, HWND notify);
// Session thread: marks the job finished and, unless `quiet` (a cancelled job), posts its
// kMsgJobDone.
void finish_job(SessionProgram& p, uint32_t slot, SessionJob& job, bool quiet = false);

// Refresh display and the palette change (kind resync or palette): RESYNC, its ACK, and cleared
// references so the next frame comes whole.
JobPtr make_resync_job(JobKind kind, HWND notify);

} // namespace orv::session
