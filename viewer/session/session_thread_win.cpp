// The slot's session thread: frame pacing, input batches, playback and the request mailbox.
#include <process.h>

#include <algorithm>
#include <cstring>

#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "viewer/session/session_win.h"

namespace orv::session {

namespace {

struct ThreadStart {
    SessionProgram* program;
    uint32_t slot;
};

} // namespace

// Sends every queued event, in queue order, in batches of at most 127. The batch lock keeps two
// flushes (session thread, full queue on the GUI thread) from overtaking each other.
void send_input_batches(SessionProgram& p, uint32_t slot) {
    ViewWindowRecord& win = p.windows[slot];
    std::lock_guard<std::mutex> in_order(win.batch_lock);
    std::vector<uint8_t> events;
    {
        std::lock_guard<std::mutex> hold(win.queue_lock);
        const size_t n = std::min<size_t>(win.queued_count, kEventQueueCapacity);
        events.assign(win.event_queue.begin(), win.event_queue.begin() + n * kInputEventSize);
        win.queued_count = 0;
    }
    std::array<uint8_t, kBatchBufferSize> msg;
    std::span<const uint8_t> rest(events);
    while (!rest.empty()) {
        size_t taken = 0;
        const size_t len = build_input_batch(rest, msg, taken);
        p.links[slot].send_message(msg.data(), len);
        rest = rest.subspan(taken * kInputEventSize);
    }
}

namespace {

// One message: the command, a u32 length and the text with its terminating zero.
size_t send_counted_text(Link& link, uint8_t code, const std::string& text) {
    const std::string t = text.substr(0, std::min<size_t>(text.size(), 255));
    std::vector<uint8_t> msg(8 + t.size() + 1, 0);
    orv::link::put_command_packet(msg.data(), code);
    orv::link::put_u32(&msg[4], uint32_t(t.size() + 1));
    std::memcpy(&msg[8], t.data(), t.size());
    return link.send_message(msg.data(), msg.size());
}

// A reply the buffers cannot take is dropped as it arrives, so the link stays in step.
constexpr DWORD kQuietMs = 30;

void serve_listing(SessionProgram& p, uint32_t slot) {
    Link& link = p.links[slot];
    auto& frames = p.windows[slot].frames;
    p.requests.listing_size = 0;
    if (!frames || send_counted_text(link, 'g', p.requests.path) == 0) return;
    std::vector<uint8_t>& buf = frames->receive;
    if (link.receive(buf.data(), 8) < 8) return;
    const uint32_t count = orv::link::get_u32(buf.data()), names = orv::link::get_u32(buf.data() + 4);
    const size_t body = size_t(count) * 20 + names; // meaningful only when it fits
    if (!listing_fits(count, names, buf.size())) {
        // Refused: the reply is read and dropped, and an empty listing is reported.
        link.discard_pending(kQuietMs);
        std::memset(buf.data(), 0, 8);
        p.requests.listing_size = 8;
        return;
    }
    if (link.receive(buf.data() + 8, size_t(body)) == body) p.requests.listing_size = uint32_t(8 + body);
}

void serve_word_reply(SessionProgram& p, uint32_t slot, const uint8_t* msg, size_t n) {
    Link& link = p.links[slot];
    uint8_t word[4];
    if (link.send_message(msg, n) == n && link.receive(word, 4) == 4)
        p.windows[slot].request_result = orv::link::get_u32(word);
}

void serve_rename(SessionProgram& p, uint32_t slot) {
    uint8_t msg[516] = {};
    orv::link::put_command_packet(msg, orv::link::kRename);
    std::memcpy(msg + 4, p.requests.old_name.data(), 256);
    std::memcpy(msg + 260, p.requests.new_name.data(), 256);
    msg[259] = 0, msg[515] = 0;
    serve_word_reply(p, slot, msg, sizeof msg);
}

void serve_delete(SessionProgram& p, uint32_t slot) {
    Link& link = p.links[slot];
    uint8_t word[4];
    if (send_counted_text(link, 'm', p.requests.path) && link.receive(word, 4) == 4)
        p.windows[slot].request_result = orv::link::get_u32(word);
}

void serve_programs(SessionProgram& p, uint32_t slot) {
    Link& link = p.links[slot];
    uint8_t word[4];
    p.requests.program_count = 0;
    if (!link.send_command('x') || link.receive(word, 4) < 4) return;
    const uint32_t count = orv::link::get_u32(word);
    const uint32_t kept = std::min(count, kMaxPrograms);
    const size_t bytes = size_t(kept) * kProgramRecordSize;
    if (link.receive(p.requests.programs.data(), bytes) < bytes) return;
    // Records beyond the buffer are dropped: the list is cut at 256 processes.
    if (count > kept) link.discard_pending(kQuietMs);
    p.requests.program_count = kept;
}

void serve_request(SessionProgram& p, uint32_t slot, uint32_t request) {
    ViewWindowRecord& win = p.windows[slot];
    if (request == 'h' || request == 'i') {
        if (p.hooks.transfer) p.hooks.transfer(slot, request);
        return;
    }
    if (request != 'g' && request != 'm' && request != 'n' && request != 'o' && request != 'x')
        return;
    if (win.request_done != 0) return;
    Link& link = p.links[slot];
    {
        std::lock_guard<std::mutex> reading(link.read_lock);
        switch (request) {
        case 'g': serve_listing(p, slot); break;
        case 'm': serve_delete(p, slot); break;
        case 'n': serve_rename(p, slot); break;
        case 'o':
            if (link.send_command('o')) link.receive(p.requests.device_info.data(), 48);
            break;
        case 'x': serve_programs(p, slot); break;
        }
    }
    win.request_done = 1;
}

// Paces frame passes 1000 / refresh ms apart on a running schedule, counting the time the last
// pass took, so that a link that answers within the interval keeps the configured rate. A pass
// that overran its slot starts the schedule afresh instead of bunching passes to catch up.
void pace(ViewWindowRecord& win, DWORD& due) {
    const DWORD interval = frame_interval_ms(win.refresh);
    const DWORD now = GetTickCount();
    const int32_t wait = int32_t(due - now);
    if (wait > int32_t(interval) || -wait >= int32_t(interval)) {
        due = now + interval; // far off schedule (first pass, a clock jump, a long exchange)
        return;
    }
    if (wait > 0) Sleep(DWORD(wait));
    due += interval;
}

void stream_pass(SessionProgram& p, uint32_t slot, DWORD& due) {
    ViewWindowRecord& win = p.windows[slot];
    pace(win, due);
    if (!win.alive) return;
    frame_pass(p, slot);
    if (win.mode == kModeRecording && win.recording_method == 1 && p.hooks.avi_frame)
        p.hooks.avi_frame(slot);
    bool queued;
    {
        std::lock_guard<std::mutex> hold(win.queue_lock);
        queued = win.queued_count > 0;
    }
    if (queued) send_input_batches(p, slot);
}

void run_session(SessionProgram& p, uint32_t slot) {
    ViewWindowRecord& win = p.windows[slot];
    Sleep(250);
    uint32_t passes = 0;
    DWORD due = GetTickCount();
    while (win.alive) {
        if (win.mode == kModePlaying && p.hooks.playback_step) {
            if (!p.hooks.playback_step(slot)) continue;
            Sleep(20);
            ++passes;
            const bool video = !p.hooks.playback_video || p.hooks.playback_video(slot);
            if (video && passes % 32 == 0) frame_pass(p, slot);
        } else {
            const uint32_t request = win.request;
            if (request == 'R')
                stream_pass(p, slot, due);
            else
                serve_request(p, slot, request);
        }
        if (win.request != 'R') Sleep(20);
    }
}

unsigned __stdcall session_thread(void* arg) {
    ThreadStart start = *static_cast<ThreadStart*>(arg);
    delete static_cast<ThreadStart*>(arg);
    run_session(*start.program, start.slot);
    return 0;
}

} // namespace

bool start_session(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return false;
    ViewWindowRecord& win = p.windows[slot];
    {
        std::lock_guard<std::mutex> hold(win.queue_lock);
        win.event_queue.assign(kEventQueueCapacity * kInputEventSize, 0);
        win.queued_count = 0;
    }
    win.frame_counter = 0;
    win.alive = 1;
    win.request_done = 0;
    win.request = 'R';
    p.links[slot].set_window(win.window);
    p.links[slot].set_counters(&p.slots.record(slot).counters);
    auto* start = new ThreadStart{&p, slot};
    uintptr_t h = _beginthreadex(nullptr, 0, session_thread, start, 0, nullptr);
    if (h == 0) {
        delete start;
        win.alive = 0;
        return false;
    }
    win.thread = reinterpret_cast<HANDLE>(h);
    return true;
}

void stop_session(SessionProgram& p, uint32_t slot) {
    if (slot >= kSlotCount) return;
    ViewWindowRecord& win = p.windows[slot];
    win.alive = 0;
    p.links[slot].abort();
    if (win.thread) {
        WaitForSingleObject(win.thread, INFINITE);
        CloseHandle(win.thread);
        win.thread = nullptr;
    }
}

bool queue_input(SessionProgram& p, uint32_t slot, const uint8_t event[8]) {
    if (slot >= kSlotCount) return false;
    ViewWindowRecord& win = p.windows[slot];
    for (int attempt = 0; attempt < 2; ++attempt) {
        {
            std::lock_guard<std::mutex> hold(win.queue_lock);
            if (win.event_queue.empty()) return false;
            if (win.queued_count < kEventQueueCapacity) {
                std::memcpy(&win.event_queue[win.queued_count * kInputEventSize], event,
                            kInputEventSize);
                ++win.queued_count;
                return true;
            }
        }
        // A full queue goes out now, in order, before the new event is queued.
        send_input_batches(p, slot);
    }
    return false;
}

bool run_request(SessionProgram& p, uint32_t slot, uint32_t code, uint32_t polls) {
    ViewWindowRecord& win = p.windows[slot];
    win.request_done = 0;
    win.request = code;
    bool served = false;
    for (uint32_t i = 0; i < polls && !served; ++i) {
        Sleep(10);
        served = win.request_done != 0;
    }
    win.request = 'R';
    return served;
}

} // namespace orv::session
