// The session thread against a fake device: its job queue and the requests it serves, input
// batches, pacing and the frame pass's reactions to damaged and hostile frames.
#include <cstring>

#include "viewer/session/tests/session_fixture_win.h"

using namespace orv::session;
using namespace orv::session::test;

namespace {

void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> listing_of_two() {
    std::vector<uint8_t> l;
    put32(l, 2), put32(l, 8);
    const uint32_t recs[2][5] = {{0x20, 10, 0, 1, 2}, {0x10, 0, 6, 3, 4}};
    for (auto& r : recs)
        for (uint32_t w : r)
            put32(l, w);
    const char names[] = "a.txt\0b";
    l.insert(l.end(), names, names + 8);
    return l;
}

std::vector<uint8_t> programs(uint32_t n) {
    std::vector<uint8_t> v;
    put32(v, n);
    for (uint32_t i = 0; i < n; ++i) {
        std::vector<uint8_t> rec(256, 0);
        rec[0] = uint8_t(i), rec[1] = uint8_t(i >> 8);
        std::snprintf(reinterpret_cast<char*>(&rec[8]), 124, "proc%u.exe", unsigned(i));
        v.insert(v.end(), rec.begin(), rec.end());
    }
    return v;
}

} // namespace

class Session : public SessionTest {
  protected:
    // Handshakes the device on a new slot and starts its session thread.
    uint32_t open_session(FakeDevice& device, uint32_t refresh = 18) {
        const uint32_t slot = connect_slot(device);
        EXPECT_TRUE(handshake(*program, slot, nullptr));
        program->sessions[slot].refresh = refresh;
        EXPECT_TRUE(start_session(*program, slot));
        return slot;
    }
    size_t count_of(FakeDevice& d, uint8_t code) {
        auto c = d.seen().codes;
        return size_t(std::count(c.begin(), c.end(), code));
    }
};

TEST_F(Session, DirectoryListingIsServedIntoTheSlotsBuffer) {
    FakeConfig cfg;
    cfg.listing = listing_of_two();
    FakeDevice device(cfg);
    const uint32_t slot = open_session(device);
    program->requests[slot].path = "\\Windows";
    ASSERT_TRUE(run_request(*program, slot, 'g', 500));
    ASSERT_EQ(program->requests[slot].listing_size, cfg.listing.size());
    EXPECT_EQ(
        std::memcmp(program->requests[slot].listing.data(), cfg.listing.data(), cfg.listing.size()),
        0);
    EXPECT_EQ(device.seen().paths, std::vector<std::string>{"\\Windows"});
    const size_t frames = count_of(device, 'R');
    EXPECT_TRUE(wait_for([&] { return count_of(device, 'R') > frames + 2; }))
        << "frames stream again after the request";
}

TEST_F(Session, ListingThatWouldNotFitIsRefusedAndTheSessionGoesOn) {
    FakeConfig cfg;
    cfg.width = 16, cfg.height = 16; // the alternate screen's 1920 bytes set the buffer: 3860
    cfg.listing.clear();
    put32(cfg.listing, 200), put32(cfg.listing, 100); // 4108 bytes announced
    cfg.listing.resize(8 + 4100, 0x41);
    FakeDevice device(cfg);
    const uint32_t slot = open_session(device);
    program->requests[slot].path = "\\big";
    ASSERT_TRUE(run_request(*program, slot, 'g', 500));
    EXPECT_EQ(program->requests[slot].listing_size, 8u);
    EXPECT_EQ(program->requests[slot].listing[0], 0) << "an empty listing is reported";
    device.config().listing = listing_of_two();
    ASSERT_TRUE(run_request(*program, slot, 'g', 500));
    EXPECT_EQ(program->requests[slot].listing_size, device.config().listing.size());
}

TEST_F(Session, WordRequestsAndDeviceInformation) {
    FakeConfig cfg;
    cfg.status = 0x73;
    FakeDevice device(cfg);
    const uint32_t slot = open_session(device);
    program->requests[slot].path = "\\gone.txt";
    ASSERT_TRUE(run_request(*program, slot, 'm', 500));
    EXPECT_EQ(program->requests[slot].result, 0x73u);
    device.config().status = 0x61;
    std::strcpy(program->requests[slot].old_name.data(), "\\a");
    std::strcpy(program->requests[slot].new_name.data(), "\\b");
    ASSERT_TRUE(run_request(*program, slot, 'n', 500));
    EXPECT_EQ(program->requests[slot].result, 0x61u);
    ASSERT_TRUE(run_request(*program, slot, 'o', 500));
    EXPECT_EQ(program->requests[slot].device_info[47], 0x5A);
    EXPECT_EQ(program->requests[slot].device_info_size, 48u) << "the bytes that arrived";
    const auto paths = device.seen().paths;
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "\\gone.txt");
    EXPECT_EQ(paths[1], "\\a>\\b");
}

TEST_F(Session, ProcessListIsCutAt256) {
    FakeConfig cfg;
    cfg.programs = programs(300);
    FakeDevice device(cfg);
    const uint32_t slot = open_session(device);
    ASSERT_TRUE(run_request(*program, slot, 'x', 500));
    EXPECT_EQ(program->requests[slot].program_count, 256u);
    EXPECT_STREQ(reinterpret_cast<char*>(&program->requests[slot].programs[255 * 256 + 8]),
                 "proc255.exe");
    device.config().programs = programs(3);
    ASSERT_TRUE(run_request(*program, slot, 'x', 500));
    EXPECT_EQ(program->requests[slot].program_count, 3u) << "the link is still in step";
}

// A job that holds the session thread until the test lets it go, as a long transfer does.
class HoldingJob final : public SessionJob {
  public:
    explicit HoldingJob(HWND notify) : SessionJob(JobKind::transfer, notify) {}
    void run(SessionProgram&, uint32_t) override {
        started = true;
        while (!release && !stopping())
            Sleep(5);
    }
    std::atomic<bool> started{false}, release{false};
};

TEST_F(Session, LongJobHoldsFramesAndEachRequestIsServedOnce) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = open_session(device);
    ASSERT_TRUE(wait_for([&] { return count_of(device, 'R') >= 2; }));
    auto hold = std::make_shared<HoldingJob>(window);
    ASSERT_TRUE(submit_job(*program, slot, hold));
    ASSERT_TRUE(wait_for([&] { return hold->started.load(); }));
    const size_t frames = count_of(device, 'R');
    const uint32_t tag = post_request(*program, slot, 'o');
    Sleep(300);
    EXPECT_EQ(count_of(device, 'R'), frames);
    EXPECT_EQ(count_of(device, 'o'), 0u) << "jobs are served in order";
    hold->release = true;
    ASSERT_TRUE(wait_for([&] { return request_served(*program, slot, tag); }));
    Sleep(200);
    EXPECT_EQ(count_of(device, 'o'), 1u);
    EXPECT_TRUE(hold->finished());
}

// Refresh and a palette change: RESYNC goes out from the session thread, the picture frames
// are decoded into is cleared so the next frame comes whole, and the end comes back as
// kMsgJobDone with the job's id.
TEST_F(Session, ResyncJobSendsResyncAndReportsItsEnd) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = open_session(device);
    ASSERT_TRUE(wait_for([&] { return count_of(device, 'R') >= 2; }));
    // The pixels of the picture frames are decoded into (the shown bitmap's rows).
    const auto& reception = program->sessions[slot].reception;
    auto count_marks = [&] {
        const auto shown = reception.shown();
        const size_t row = orv::client::shown_row_bytes(reception.shape().kind, shown.width);
        size_t n = 0;
        for (unsigned y = 0; y < shown.height; ++y)
            n += size_t(std::count(shown.data + y * shown.pitch, shown.data + y * shown.pitch + row,
                                   uint8_t(0x5A)));
        return n;
    };
    {
        std::lock_guard<std::mutex> painting(program->sessions[slot].paint_lock);
        const auto shown = reception.shown();
        ASSERT_TRUE(shown.data);
        std::fill_n(const_cast<uint8_t*>(shown.data), shown.pitch * shown.height, uint8_t(0x5A));
    }
    for (JobKind kind : {JobKind::resync, JobKind::palette}) {
        const size_t before = count_of(device, 0x51);
        JobPtr job = make_resync_job(kind, window);
        ASSERT_TRUE(submit_job(*program, slot, job));
        MSG m{};
        ASSERT_TRUE(wait_message(window, orv::app::kMsgJobDone, m));
        EXPECT_EQ(m.wParam, WPARAM(slot));
        EXPECT_EQ(uint32_t(m.lParam), job->id());
        EXPECT_TRUE(job->finished());
        EXPECT_EQ(count_of(device, 0x51), before + 1);
    }
    std::lock_guard<std::mutex> painting(program->sessions[slot].paint_lock);
    EXPECT_EQ(count_marks(), 0u) << "the picture was cleared";
}

// The user's Cancel stops a long job early; it ends as usual and its window hears of it.
TEST_F(Session, StoppedJobEndsAndIsReported) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = open_session(device);
    auto hold = std::make_shared<HoldingJob>(window);
    ASSERT_TRUE(submit_job(*program, slot, hold));
    ASSERT_TRUE(wait_for([&] { return hold->started.load(); }));
    hold->stop();
    MSG m{};
    ASSERT_TRUE(wait_message(window, orv::app::kMsgJobDone, m));
    EXPECT_EQ(uint32_t(m.lParam), hold->id());
    EXPECT_TRUE(hold->finished());
}

// A window that closes cancels its jobs: the running one stops, the queued ones never run and
// none is reported; another window's job on the same slot still runs.
TEST_F(Session, ClosingWindowCancelsItsJobsOnly) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = open_session(device);
    HWND closing = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
    auto running = std::make_shared<HoldingJob>(closing);
    ASSERT_TRUE(submit_job(*program, slot, running));
    ASSERT_TRUE(wait_for([&] { return running->started.load(); }));
    auto queued = std::make_shared<HoldingJob>(closing);
    ASSERT_TRUE(submit_job(*program, slot, queued));
    JobPtr other = make_resync_job(JobKind::resync, window);
    ASSERT_TRUE(submit_job(*program, slot, other));
    cancel_jobs(*program, slot, closing);
    ASSERT_TRUE(wait_for([&] { return other->finished(); }, 3000));
    EXPECT_TRUE(running->finished());
    EXPECT_FALSE(queued->started.load());
    MSG m{};
    EXPECT_FALSE(
        PeekMessageW(&m, closing, orv::app::kMsgJobDone, orv::app::kMsgJobDone, PM_REMOVE));
    DestroyWindow(closing);
}

TEST_F(Session, QueuedInputArrivesInOrderInBatches) {
    FakeDevice device(FakeConfig{});
    const uint32_t slot = open_session(device, 1); // one frame pass a second: the queue fills
    std::vector<uint8_t> sent;
    for (uint32_t i = 0; i < 1100; ++i) {
        const uint8_t ev[8] = {0x58, 0xFF, 0x58, 0x11, uint8_t(i), uint8_t(i >> 8), 7, 0};
        ASSERT_TRUE(queue_input(*program, slot, ev));
        sent.insert(sent.end(), ev, ev + 8);
    }
    ASSERT_TRUE(wait_for([&] { return device.seen().events.size() == sent.size(); }, 20000));
    const auto seen = device.seen();
    EXPECT_EQ(seen.events, sent);
    for (uint32_t n : seen.batch_sizes)
        EXPECT_LE(n, 127u);
}

TEST_F(Session, ZeroRefreshStillStreams) {
    FakeDevice device(FakeConfig{});
    open_session(device, 0);
    EXPECT_TRUE(wait_for([&] { return count_of(device, 'R') >= 2; }));
}

struct HostileFrame {
    const char* what;
    std::vector<uint8_t> bytes;
};

TEST_F(Session, DamagedAndHostileFramesLeadToResync) {
    std::vector<uint8_t> bad_crc = empty_frame();
    bad_crc[4] = 4, bad_crc[8] = 0x99;
    bad_crc.insert(bad_crc.end(), {1, 2, 3, 4});
    std::vector<uint8_t> absurd = empty_frame();
    absurd[4] = 0xF0, absurd[5] = 0xFF, absurd[6] = 0xFF, absurd[7] = 0xFF;
    std::vector<uint8_t> long_header = empty_frame();
    long_header[0] = 22;
    long_header.insert(long_header.end(), {0, 0});
    std::vector<uint8_t> garbage(3000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 31 + 7);
    const HostileFrame cases[] = {{"crc", bad_crc},
                                  {"absurd length", absurd},
                                  {"header 22", long_header},
                                  {"garbage", garbage}};
    for (const HostileFrame& c : cases) {
        FakeConfig cfg;
        std::atomic<int> served{0};
        cfg.frame_reply = [&](uint8_t, FakeDevice&) {
            return served++ == 0 ? c.bytes : empty_frame();
        };
        FakeDevice device(cfg);
        const uint32_t slot = open_session(device);
        EXPECT_TRUE(wait_for([&] {
            return count_of(device, 'Q') >= 1 && count_of(device, 'R') >= 3;
        })) << c.what;
        EXPECT_FALSE(took_close()) << c.what;
        stop_session(*program, slot);
        program->links[slot].close();
        device.stop();
        free_frame_bitmaps(*program, slot);
        program->slots.release(slot);
    }
}

TEST_F(Session, DeviceThatClosesMidFrameClosesTheWindow) {
    FakeConfig cfg;
    cfg.frame_reply = [](uint8_t, FakeDevice& d) {
        std::vector<uint8_t> part = empty_frame();
        part[4] = 100;
        part.resize(30);
        d.write(part);
        d.hang_up();
        return std::vector<uint8_t>{};
    };
    FakeDevice device(cfg);
    open_session(device);
    EXPECT_TRUE(wait_for([&] { return took_close(); }));
}

TEST_F(Session, SilentDeviceDoesNotHoldTheClosingWindow) {
    FakeConfig cfg;
    cfg.frame_reply = [](uint8_t, FakeDevice&) { return std::vector<uint8_t>{}; };
    FakeDevice device(cfg);
    const uint32_t slot = open_session(device);
    ASSERT_TRUE(wait_for([&] { return count_of(device, 'R') >= 1; }));
    Sleep(100); // the thread now waits for a header that never comes
    const DWORD start = GetTickCount();
    stop_session(*program, slot);
    EXPECT_LT(GetTickCount() - start, 5000u) << "stop must not wait out the 20 s silence";
}

// A device that falls silent in the middle of a frame ends the session after one silence limit:
// the RESYNC that follows gets a short chance to be answered, and no further frame is asked for.
TEST_F(Session, DeviceSilentMidFrameEndsTheSessionWithinOneSilenceLimit) {
    FakeConfig cfg;
    cfg.frame_reply = [](uint8_t, FakeDevice& d) {
        std::vector<uint8_t> part = empty_frame();
        part[4] = 100; // 100 payload bytes announced, 10 sent
        part.resize(30);
        d.mute();
        return part;
    };
    FakeDevice device(cfg);
    const uint32_t slot = connect_slot(device);
    program->links[slot].set_idle_round_limit(50); // 0.5 s
    ASSERT_TRUE(handshake(*program, slot, nullptr));
    ASSERT_TRUE(start_session(*program, slot));
    ASSERT_TRUE(wait_for([&] { return took_close(); }));
    ASSERT_TRUE(wait_for([&] { return count_of(device, 'Q') == 1; }));
    EXPECT_FALSE(wait_for([&] { return count_of(device, 'R') > 1; }, 1500));
}

namespace {
std::vector<uint8_t> sysinfo_of(uint8_t fill) {
    return std::vector<uint8_t>(48, fill);
}
} // namespace

// Each slot's request has buffers of its own: a late reply in one slot never lands in another's.
TEST_F(Session, LateReplyStaysInItsOwnSlot) {
    FakeConfig slow_cfg;
    slow_cfg.on_request = [](uint8_t code, FakeDevice& d) {
        if (code != 'o') return false;
        Sleep(500); // the device is slow to answer
        d.write(sysinfo_of(0xAA));
        return true;
    };
    FakeDevice slow(slow_cfg);
    FakeConfig quick_cfg;
    quick_cfg.sysinfo = sysinfo_of(0xBB);
    FakeDevice quick(quick_cfg);
    const uint32_t a = open_session(slow);
    const uint32_t b = open_session(quick);
    const uint32_t late = post_request(*program, a, 'o');
    ASSERT_TRUE(wait_for([&] { return count_of(slow, 'o') == 1; }));
    ASSERT_TRUE(run_request(*program, b, 'o', 500));
    EXPECT_EQ(program->requests[b].device_info[0], 0xBB);
    ASSERT_TRUE(wait_for([&] { return request_served(*program, a, late); }));
    EXPECT_EQ(program->requests[a].device_info[0], 0xAA);
    EXPECT_EQ(program->requests[b].device_info[0], 0xBB) << "the late reply stayed in its slot";
}

// A request given up and replaced by a newer one: the late reply of the first is dropped and the
// newer request is served with its own reply.
TEST_F(Session, RequestGivenUpDoesNotAnswerTheNextOne) {
    FakeConfig cfg;
    int served = 0;
    cfg.on_request = [&served](uint8_t code, FakeDevice& d) {
        if (code != 'o') return false;
        if (served++ == 0) Sleep(500);
        d.write(sysinfo_of(served == 1 ? 0xAA : 0xBB));
        return true;
    };
    FakeDevice device(cfg);
    const uint32_t slot = open_session(device);
    const uint32_t first = post_request(*program, slot, 'o');
    ASSERT_TRUE(wait_for([&] { return count_of(device, 'o') == 1; }));
    end_request(*program, slot, first); // the caller gives up
    ASSERT_TRUE(run_request(*program, slot, 'o', 500));
    EXPECT_EQ(program->requests[slot].device_info[0], 0xBB);
    EXPECT_FALSE(request_served(*program, slot, first));
    EXPECT_EQ(count_of(device, 'o'), 2u);
}
