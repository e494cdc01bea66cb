// The slot's session thread: frame pacing, input batches, playback and the job queue.
#include <process.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>

#include "link/bytes.h"
#include "link/capabilities.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/requests.h"
#include "viewer/session/session_win.h"
#include "win/guard.h"

namespace orv::session {

namespace {

using namespace orv::link;

struct ThreadStart {
    SessionProgram* program;
    uint32_t slot;
};

} // namespace

// Sends every queued event, in queue order, in batches of at most 127. The batch lock keeps two
// flushes (session thread, full queue on the GUI thread) from overtaking each other.
void send_input_batches(SessionProgram& p, uint32_t slot) {
    SessionState& st = p.sessions[slot];
    std::lock_guard<std::mutex> in_order(st.batch_lock);
    std::vector<uint8_t> events;
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        const size_t n = std::min<size_t>(st.queued_count, kEventQueueCapacity);
        events.assign(st.event_queue.begin(), st.event_queue.begin() + n * kInputEventSize);
        st.queued_count = 0;
    }
    std::array<uint8_t, kBatchBufferSize> msg;
    std::span<const uint8_t> rest(events);
    while (!rest.empty()) {
        size_t taken = 0;
        const size_t len = encode_input_batch(rest, msg, taken);
        p.links[slot].send_message(msg.data(), len);
        rest = rest.subspan(taken * kInputEventSize);
    }
}

namespace {

// One request's parameters, copied when the session thread takes it up, and its results, stored
// only if it is still the request posted last.
struct Serving {
    uint32_t code = 0, tag = 0;
    std::string path;
    std::array<char, 256> old_name{}, new_name{};
    SlotRequest out;
    bool stores_result = false; // DELETEFILE, NEWFOLDER, RENAME
};

size_t send_text_request(Link& link, uint8_t code, const std::string& text) {
    std::array<uint8_t, kMaxTextRequestSize> msg;
    const size_t n = encode_text_request(code, text, msg);
    return n ? link.send_message(msg.data(), n) : 0;
}

// A reply the buffers cannot take is dropped as it arrives, so the link stays in step.
constexpr DWORD kQuietMs = 30;
// A device that does not acknowledge RESYNC does not hold the next frame longer than this.
constexpr DWORD kResyncWaitMs = 5000;

void serve_listing(Link& link, size_t capacity, Serving& s) {
    s.out.listing_size = 0;
    if (capacity < kDirListingHeadSize || send_text_request(link, kGetDir, s.path) == 0) return;
    std::vector<uint8_t>& buf = s.out.listing;
    buf.assign(kDirListingHeadSize, 0);
    DirListingHead head;
    if (link.receive(buf.data(), kDirListingHeadSize) < kDirListingHeadSize ||
        !read_dir_head(buf, head))
        return;
    if (!dir_listing_fits(head, capacity)) {
        // Refused: the reply is read and dropped, and an empty listing is reported.
        link.discard_pending(kQuietMs);
        std::fill(buf.begin(), buf.end(), 0);
        s.out.listing_size = kDirListingHeadSize;
        return;
    }
    const size_t body = head.body_size();
    buf.resize(kDirListingHeadSize + body);
    if (link.receive(buf.data() + kDirListingHeadSize, body) == body)
        s.out.listing_size = uint32_t(kDirListingHeadSize + body);
}

void serve_word_reply(Link& link, const uint8_t* msg, size_t n, Serving& s) {
    uint8_t word[4];
    if (n && link.send_message(msg, n) == n && link.receive(word, 4) == 4) {
        s.out.result = get_u32(word);
        s.stores_result = true;
    }
}

void serve_rename(Link& link, Serving& s) {
    std::array<uint8_t, kRenameRequestSize> msg;
    const size_t n = encode_rename_request(
        std::string_view(s.old_name.data(), strnlen(s.old_name.data(), s.old_name.size())),
        std::string_view(s.new_name.data(), strnlen(s.new_name.data(), s.new_name.size())), msg);
    serve_word_reply(link, msg.data(), n, s);
}

// DELETEFILE and NEWFOLDER: a counted path, answered by one status word.
void serve_path_request(Link& link, uint8_t code, Serving& s) {
    std::array<uint8_t, kMaxTextRequestSize> msg;
    serve_word_reply(link, msg.data(), encode_text_request(code, s.path, msg), s);
}

void serve_programs(Link& link, Serving& s) {
    uint8_t word[4];
    s.out.program_count = 0;
    if (!link.send_command(kGetPrograms) || link.receive(word, 4) < 4) return;
    const uint32_t count = get_u32(word);
    const uint32_t kept = std::min(count, kMaxPrograms);
    const size_t bytes = size_t(kept) * kProgramRecordSize;
    s.out.programs.resize(size_t(kMaxPrograms) * kProgramRecordSize);
    if (link.receive(s.out.programs.data(), bytes) < bytes) return;
    // Records beyond the buffer are dropped: the list is cut at 256 processes.
    if (count > kept) link.discard_pending(kQuietMs);
    s.out.program_count = kept;
}

// Stores the results if the request is still the one posted last and was not given up.
void store_results(SessionProgram& p, uint32_t slot, Serving& s, bool given_up) {
    SessionState& st = p.sessions[slot];
    if (given_up || st.request_tag != s.tag) return; // the late reply is dropped
    SlotRequest& r = p.requests[slot];
    switch (s.code) {
    case kGetDir:
        r.listing = std::move(s.out.listing);
        r.listing_size = s.out.listing_size;
        break;
    case kDeleteFile:
    case kNewFolder:
    case kRename:
        if (s.stores_result) r.result = s.out.result;
        break;
    case kSysInfo:
        r.device_info = s.out.device_info;
        r.device_info_size = s.out.device_info_size;
        break;
    case kGetPrograms:
        r.programs = std::move(s.out.programs);
        r.program_count = s.out.program_count;
        break;
    }
    st.served_tag = s.tag;
}

// One exchange on the link (the session thread holds the read side).
void serve_request(SessionProgram& p, uint32_t slot, Serving& s) {
    SessionState& st = p.sessions[slot];
    Link& link = p.links[slot];
    std::lock_guard<std::mutex> reading(link.read_lock);
    switch (s.code) {
    case kGetDir: {
        // The listing is bounded by the receive buffer, two frames' worth of bytes.
        const size_t capacity = st.frames ? st.frames->receive.size() : 0;
        serve_listing(link, capacity, s);
        break;
    }
    case kDeleteFile:
    case kNewFolder:
        serve_path_request(link, uint8_t(s.code), s);
        break;
    case kRename:
        serve_rename(link, s);
        break;
    case kSysInfo:
        if (link.send_command(kSysInfo))
            s.out.device_info_size =
                uint32_t(link.receive(s.out.device_info.data(), kSysInfoReplySize));
        break;
    case kGetPrograms:
        serve_programs(link, s);
        break;
    }
}

// A one-shot request as a job: its parameters are copied from the slot's request buffers when it
// is posted, so a newer request cannot change them mid-exchange.
class RequestJob final : public SessionJob {
  public:
    RequestJob(uint32_t code, HWND notify, const SlotRequest& params)
        : SessionJob(JobKind::request, notify) {
        s_.code = code;
        s_.path = params.path;
        s_.old_name = params.old_name, s_.new_name = params.new_name;
    }
    void run(SessionProgram& p, uint32_t slot) override {
        s_.tag = id();
        serve_request(p, slot, s_);
        store_results(p, slot, s_, cancelled());
    }
    bool posted_request() const override { return true; }

  private:
    Serving s_;
};

// Refresh display: RESYNC, its ACK, and cleared references so the next frame comes whole.
void resync_display(SessionProgram& p, uint32_t slot) {
    Link& link = p.links[slot];
    SessionState& st = p.sessions[slot];
    {
        std::lock_guard<std::mutex> reading(link.read_lock);
        Link::Exchange exchange(link, kResyncWaitMs);
        if (!link.send_command(kResync)) return;
        link.read_reply();
    }
    std::lock_guard<std::mutex> painting(st.paint_lock);
    if (st.frames && st.reception_for == st.frames->generation) st.reception.restart();
}

class ResyncJob final : public SessionJob {
  public:
    using SessionJob::SessionJob;
    void run(SessionProgram& p, uint32_t slot) override { resync_display(p, slot); }
};

// Paces frame passes 1000 / refresh ms apart on a running schedule, counting the time the last
// pass took, so that a link that answers within the interval keeps the configured rate. A pass
// that overran its slot starts the schedule afresh instead of bunching passes to catch up. A
// click or key prompts a pass of its own between two scheduled ones (pace_step); the schedule
// stays as it was.
void pace(SessionState& st, DWORD& due) {
    constexpr DWORD kPromptSliceMs = 4; // how soon a new prompt is seen while waiting
    const DWORD interval = frame_interval_ms(st.refresh);
    for (;;) {
        const DWORD now = GetTickCount();
        const int32_t wait = int32_t(due - now);
        if (wait > int32_t(interval) || -wait >= int32_t(interval)) {
            due = now + interval; // far off schedule (first pass, a clock jump, a long exchange)
            return;
        }
        uint32_t prompted = st.input_prompt;
        const PaceStep step = pace_step(now, due, prompted);
        if (step.kind == PaceStep::Kind::sleep) {
            Sleep(std::min<DWORD>(step.ms, kPromptSliceMs));
            if (!st.alive) return;
            continue;
        }
        if (step.kind == PaceStep::Kind::prompted_pass) {
            st.input_prompt.compare_exchange_strong(prompted, 0);
            return;
        }
        // A prompt younger than its settling time is left for a pass of its own.
        if (prompted != 0 && now - prompted >= kPromptSettleMs)
            st.input_prompt.compare_exchange_strong(prompted, 0);
        due += interval;
        return;
    }
}

void stream_pass(SessionProgram& p, uint32_t slot, DWORD& due) {
    SessionState& st = p.sessions[slot];
    pace(st, due);
    if (!st.alive) return;
    frame_pass(p, slot);
    if (st.mode == WindowMode::recording && p.hooks.avi_frame) p.hooks.avi_frame(slot);
    bool queued;
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        queued = st.queued_count > 0;
    }
    if (queued) send_input_batches(p, slot);
}

constexpr DWORD kCapabilityWaitMs = 5000;

// Tile frames take far fewer bytes per update than the catalogue's frames; the frame decoder
// takes either, so the answer only tells what the device will send. An answer that is not a
// StatusWord is drained.
void choose_tile_frames(Link& link) {
    std::array<uint8_t, kPacketSize + 4> choice{};
    put_command_packet(choice.data(), kFrameCoding);
    put_u32(choice.data() + kPacketSize, kCodingTiles);
    if (link.send_message(choice.data(), choice.size()) != choice.size()) return;
    uint8_t status[4];
    const size_t got = link.receive(status, 4);
    if (got == 4 && (get_u32(status) == kStatusAck || get_u32(status) == kStatusNak)) return;
    link.discard_pending(kQuietMs);
}

// Asks the device what it does beyond the catalogue, once, before the first frame. A device that
// follows the catalogue answers the PING alone; an answer that is neither leaves no flag, and
// what is left of it is drained so the stream starts in step.
void ask_capabilities(Link& link, SessionState& st) {
    std::lock_guard<std::mutex> reading(link.read_lock);
    // A device that does not answer a PING at all is taken as one of the catalogue after a few
    // seconds, not after the link's silence limit.
    Link::Exchange exchange(link, kCapabilityWaitMs);
    const auto query = link::capability_query();
    if (link.send_message(query.data(), query.size()) != query.size()) return;
    std::array<uint8_t, kCapabilityHeadSize> head{};
    if (link.receive(head.data(), kPacketSize) < kPacketSize) return;
    const auto answer = classify_capability_answer(std::span<const uint8_t, 4>(head.data(), 4));
    if (answer == CapabilityAnswer::ack) return;
    std::optional<size_t> n;
    if (answer == CapabilityAnswer::record && link.receive(head.data() + 4, 4) == 4)
        n = capability_body_length(std::span<const uint8_t, 4>(head.data() + 4, 4));
    std::array<uint8_t, kMaxCapabilityBody> body{};
    std::array<uint8_t, kPacketSize> ack{};
    if (!n || link.receive(body.data(), *n) < *n || link.receive(ack.data(), kPacketSize) < 4 ||
        packet_code(ack.data()) != kAck) {
        link.discard_pending(kQuietMs);
        return;
    }
    st.device_caps = decode_capability_body(std::span<const uint8_t>(body.data(), *n)).flags;
    if (st.device_caps & kCapTileFrames) choose_tile_frames(link);
}

// The next queued job, now the running one; null when none waits.
JobPtr take_job(SessionState& st) {
    std::lock_guard<std::mutex> hold(st.job_lock);
    if (st.jobs.empty()) return nullptr;
    st.running = std::move(st.jobs.front());
    st.jobs.pop_front();
    return st.running;
}

void run_job(SessionProgram& p, uint32_t slot, SessionJob& job) {
    if (!job.cancelled()) job.run(p, slot);
    // A cancelled job's window no longer waits for it: its end is not reported.
    finish_job(p, slot, job, job.cancelled());
    std::lock_guard<std::mutex> hold(p.sessions[slot].job_lock);
    p.sessions[slot].running.reset();
}

void run_session(SessionProgram& p, uint32_t slot) {
    SessionState& st = p.sessions[slot];
    Sleep(250);
    ask_capabilities(p.links[slot], st);
    uint32_t passes = 0;
    DWORD due = GetTickCount();
    while (st.alive) {
        if (JobPtr job = take_job(st)) {
            run_job(p, slot, *job);
        } else if (st.mode == WindowMode::playing && p.hooks.playback_step) {
            if (!p.hooks.playback_step(slot)) continue;
            Sleep(20);
            ++passes;
            const bool video = !p.hooks.playback_video || p.hooks.playback_video(slot);
            if (video && passes % 32 == 0) frame_pass(p, slot);
        } else {
            stream_pass(p, slot, due);
        }
    }
}

// A session that ends by an exception is reported by the guard; the window then finds the
// session over as when the peer goes.
unsigned session_thread(void* arg) {
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    const bool finished = orv::win::no_throw("session thread", false, [&] {
        run_session(*start.program, start.slot);
        return true;
    });
    if (finished) return 0;
    if (HWND w = start.program->sessions[start.slot].window)
        PostMessageW(w, orv::app::kMsgPeerGone, orv::app::kPeerClosed, 0);
    return orv::win::kThreadFailed;
}

} // namespace

bool start_session(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return false;
    SessionState& st = p.sessions[slot];
    {
        std::lock_guard<std::mutex> hold(st.queue_lock);
        st.event_queue.assign(kEventQueueCapacity * kInputEventSize, 0);
        st.queued_count = 0;
    }
    {
        // A new connection is a new start: no tile stream or picture of an earlier one is kept.
        std::lock_guard<std::mutex> painting(st.paint_lock);
        st.reception = orv::client::FrameStore{};
        st.reception_for = 0;
    }
    st.frame_counter = 0;
    st.device_caps = 0;
    st.alive = 1;
    st.served_tag = st.request_tag.load();
    {
        std::lock_guard<std::mutex> hold(st.job_lock);
        st.jobs.clear();
        st.running.reset();
    }
    p.links[slot].set_window(st.window);
    p.links[slot].set_counters(&p.slots.record(slot).counters);
    auto* start = new ThreadStart{&p, slot};
    uintptr_t h =
        _beginthreadex(nullptr, 0, orv::win::guarded_thread_ex<session_thread>, start, 0, nullptr);
    if (h == 0) {
        delete start;
        st.alive = 0;
        return false;
    }
    st.thread.reset(reinterpret_cast<HANDLE>(h));
    return true;
}

void stop_session(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return;
    SessionState& st = p.sessions[slot];
    st.alive = 0;
    p.links[slot].abort();
    if (st.thread) {
        WaitForSingleObject(st.thread.get(), INFINITE);
        st.thread.reset();
    }
    // Jobs still queued never ran: they end unreported (their windows are going too).
    std::deque<JobPtr> left;
    {
        std::lock_guard<std::mutex> hold(st.job_lock);
        left.swap(st.jobs);
    }
    for (const JobPtr& job : left) {
        job->cancel();
        finish_job(p, slot, *job, true);
    }
}

bool queue_input(SessionProgram& p, uint32_t slot, const uint8_t event[8]) {
    if (slot >= kSlotCount) return false;
    SessionState& st = p.sessions[slot];
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard<std::mutex> hold(st.queue_lock);
            if (st.event_queue.empty()) return false;
            if (st.queued_count < kEventQueueCapacity) {
                std::memcpy(&st.event_queue[st.queued_count * kInputEventSize], event,
                            kInputEventSize);
                ++st.queued_count;
                return true;
            }
        }
        // A full queue goes out now, in order, before the new event is queued.
        send_input_batches(p, slot);
    }
    return false;
}

bool list_device_folder(SessionProgram& p, uint32_t slot, const std::string& path,
                        std::vector<DirEntry>& out) {
    out.clear();
    if (slot >= kSlotCount) return false;
    Serving s;
    s.code = kGetDir;
    s.path = path;
    serve_request(p, slot, s);
    const size_t size = std::min<size_t>(s.out.listing_size, s.out.listing.size());
    return decode_dir_listing(std::span<const uint8_t>(s.out.listing.data(), size), out);
}

bool path_request_now(SessionProgram& p, uint32_t slot, uint8_t code, const std::string& path) {
    if (slot >= kSlotCount || (code != kDeleteFile && code != kNewFolder)) return false;
    Serving s;
    s.code = code;
    s.path = path;
    serve_request(p, slot, s);
    return s.stores_result && s.out.result == kAck; // the status word of success
}

bool rename_request_now(SessionProgram& p, uint32_t slot, const std::string& from,
                        const std::string& to) {
    if (slot >= kSlotCount) return false;
    Serving s;
    s.code = kRename;
    if (from.size() >= s.old_name.size() || to.size() >= s.new_name.size()) return false;
    std::copy(from.begin(), from.end(), s.old_name.begin());
    std::copy(to.begin(), to.end(), s.new_name.begin());
    serve_request(p, slot, s);
    return s.stores_result && s.out.result == kAck;
}

bool submit_job(SessionProgram& p, uint32_t slot, const JobPtr& job) {
    if (slot >= kSlotCount || !job) return false;
    SessionState& st = p.sessions[slot];
    std::lock_guard<std::mutex> hold(st.job_lock);
    if (!st.alive || !st.thread || st.jobs.size() >= kJobQueueCapacity) return false;
    if (++st.next_job_id == 0) ++st.next_job_id;
    job->id_ = st.next_job_id;
    // A request is the one posted last from now on, before the thread can take it up.
    if (job->posted_request()) st.request_tag = job->id_;
    st.jobs.push_back(job);
    return true;
}

void cancel_jobs(SessionProgram& p, uint32_t slot, HWND notify) {
    if (slot >= kSlotCount) return;
    SessionState& st = p.sessions[slot];
    std::deque<JobPtr> dropped;
    {
        std::lock_guard<std::mutex> hold(st.job_lock);
        for (auto it = st.jobs.begin(); it != st.jobs.end();) {
            if ((*it)->notify() == notify) {
                dropped.push_back(std::move(*it));
                it = st.jobs.erase(it);
            } else {
                ++it;
            }
        }
        if (st.running && st.running->notify() == notify) st.running->cancel();
    }
    for (const JobPtr& job : dropped) {
        job->cancel();
        finish_job(p, slot, *job, true);
    }
}

void finish_job(SessionProgram&, uint32_t slot, SessionJob& job, bool quiet) {
    job.finished_ = true;
    if (!quiet && job.notify())
        PostMessageW(job.notify(), orv::app::kMsgJobDone, WPARAM(slot), LPARAM(job.id()));
}

JobPtr make_resync_job(JobKind kind, HWND notify) {
    return std::make_shared<ResyncJob>(kind, notify);
}

uint32_t post_request(SessionProgram& p, uint32_t slot, uint32_t code, HWND notify) {
    if (slot >= kSlotCount || !is_one_shot_request(code)) return 0;
    auto job = std::make_shared<RequestJob>(code, notify, p.requests[slot]);
    return submit_job(p, slot, job) ? job->id() : 0;
}

bool request_served(const SessionProgram& p, uint32_t slot, uint32_t tag) {
    return slot < kSlotCount && tag != 0 && p.sessions[slot].served_tag == tag;
}

void end_request(SessionProgram& p, uint32_t slot, uint32_t tag) {
    if (slot >= kSlotCount || tag == 0) return;
    SessionState& st = p.sessions[slot];
    std::lock_guard<std::mutex> hold(st.job_lock);
    // A request not yet taken up never goes out; one under way is read to its end and dropped.
    for (auto it = st.jobs.begin(); it != st.jobs.end(); ++it)
        if ((*it)->id() == tag && (*it)->kind() == JobKind::request) {
            (*it)->cancel();
            st.jobs.erase(it);
            return;
        }
    if (st.running && st.running->id() == tag && st.running->kind() == JobKind::request)
        st.running->cancel();
}

bool run_request(SessionProgram& p, uint32_t slot, uint32_t code, uint32_t polls) {
    if (slot >= kSlotCount) return false;
    // A message-only window of this call receives the request's kMsgJobDone, so the wait wakes
    // on that message alone and leaves every other message queued.
    HWND waiter = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    const uint32_t tag = post_request(p, slot, code, waiter);
    const DWORD limit = polls * 10, start = GetTickCount();
    bool served = false;
    while (tag != 0 && !served) {
        MSG m;
        if (waiter &&
            PeekMessageW(&m, waiter, orv::app::kMsgJobDone, orv::app::kMsgJobDone, PM_REMOVE))
            served = uint32_t(m.lParam) == tag && request_served(p, slot, tag);
        else if (request_served(p, slot, tag))
            served = true; // also without a waiter window
        if (served) break;
        const DWORD spent = GetTickCount() - start;
        if (spent >= limit) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  waiter ? limit - spent : std::min<DWORD>(limit - spent, 10),
                                  QS_POSTMESSAGE);
    }
    if (!served) end_request(p, slot, tag);
    if (waiter) DestroyWindow(waiter);
    return served;
}

} // namespace orv::session
