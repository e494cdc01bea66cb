// The playback step over a fake clock, script directory, link and log.
#include "viewer/scripts/playback.h"

#include "link/commands.h"

#include <gtest/gtest.h>

#include <map>

namespace orv::scripts {
namespace {

struct Sent {
    uint32_t at;
    std::vector<uint8_t> bytes;
};

// Time passes only in waits; a wait of at least interrupt_wait_ms (when set) ends early.
struct FakeHost : PlaybackHost {
    uint32_t now = 1000;
    std::map<std::string, std::string> files;
    std::vector<Sent> sent;
    std::vector<std::string> log;
    std::vector<uint64_t> waits;
    std::string log_path;
    uint64_t interrupt_wait_ms = 0;
    int screen_updates = 0;

    uint32_t now_ms() override { return now; }
    bool wait(uint64_t ms) override {
        waits.push_back(ms);
        if (interrupt_wait_ms && ms >= interrupt_wait_ms) return false;
        now += uint32_t(ms);
        return true;
    }
    std::optional<std::string> read_script_file(const std::string& name) override {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
    void send(std::span<const uint8_t> m) override { sent.push_back({now, {m.begin(), m.end()}}); }
    void append_log(const std::string& path, std::string_view line) override {
        log_path = path;
        log.emplace_back(line);
    }
    LocalTime local_time() override { return {2007, 3, 5, 14, 2, 9}; }
    void screen_update() override { ++screen_updates; }
};

ScenarioRecord scenario(std::vector<std::string> scripts, uint32_t loops = 1) {
    ScenarioRecord s;
    s.name = "Daily";
    s.loop_count = loops;
    s.log_results = 1;
    s.log_path = "C:\\logs\\daily.log";
    s.script_count = uint32_t(scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i)
        s.scripts[i].file_name = scripts[i];
    return s;
}

// Steps until the scenario ends; the step count is bounded so a fault cannot hang the test.
StepResult play(Playback& p, FakeHost& h, int max_steps = 100000) {
    for (int i = 0; i < max_steps; ++i) {
        const StepResult r = p.step(h);
        if (r != StepResult::playing) return r;
    }
    return StepResult::playing;
}

// The log lines without their time stamps and line ends.
std::vector<std::string> texts(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& l : log)
        out.push_back(l.substr(21, l.size() - 23));
    return out;
}

std::string start(int file, int loop, const std::string& name) {
    return "*** Start of Script ***, Script = Daily, File = " + std::to_string(file) +
           ", Loop = " + std::to_string(loop) + ", Device = Pocket, " + name;
}

TEST(Playback, LogFollowsScriptAndScenarioLoopsInOrder) {
    FakeHost h;
    h.files["a.txt"] = "MOUSEDOWN,120,45\r\nMOUSEUP,120,45\r\n";
    h.files["b.txt"] = "KEYDOWN,13\r\n";
    ScenarioRecord s = scenario({"a.txt", "b.txt"}, 2);
    s.scripts[0].loop_count = 2;
    Playback p(s, "Pocket", h.now);
    ASSERT_EQ(play(p, h), StepResult::finished);
    EXPECT_EQ(p.scenario().running, 0u);

    std::vector<std::string> expected;
    for (int pass = 0; pass < 2; ++pass) {
        for (int loop = 0; loop < 2; ++loop) {
            expected.push_back(start(0, pass, "a.txt"));
            expected.push_back("Version 400, a.txt");
            expected.push_back("MOUSEDOWN, 120,45");
            expected.push_back("MOUSEUP, 120,45");
            expected.push_back("*** End of Script ***, a.txt");
        }
        expected.push_back(start(1, pass, "b.txt"));
        expected.push_back("Version 400, b.txt");
        expected.push_back("KEYDOWN, 13,0");
        expected.push_back("*** End of Script ***, b.txt");
    }
    EXPECT_EQ(texts(h.log), expected);
    EXPECT_EQ(h.log_path, "C:\\logs\\daily.log");
    EXPECT_EQ(h.log[2], "03/05/2007,14:02:09, MOUSEDOWN, 120,45\r\n");
    ASSERT_EQ(h.sent.size(), 10u);
    const std::vector<uint8_t> down = {0x54, 0xFF, 0x54, 0x11, 120, 0, 45, 0};
    EXPECT_EQ(h.sent[0].bytes, down);
}

TEST(Playback, MissingOrEmptyScriptIsLoggedAndSkipped) {
    FakeHost h;
    h.files["a.txt"] = "MOUSEUP,1,2\r\n";
    h.files["empty.txt"] = "; comments only\r\n";
    h.files["c.txt"] = "MOUSEDOWN,3,4\r\n";
    Playback p(scenario({"a.txt", "missing.txt", "empty.txt", "c.txt"}), "Pocket", h.now);
    ASSERT_EQ(play(p, h), StepResult::finished);
    const auto t = texts(h.log);
    ASSERT_EQ(t.size(), 14u);
    EXPECT_EQ(t[4], start(1, 0, "missing.txt"));
    EXPECT_EQ(t[6], "Error Loading Script File, missing.txt");
    EXPECT_EQ(t[9], "Error Loading Script File, empty.txt");
    EXPECT_EQ(t[12], "MOUSEDOWN, 3,4");
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[1].bytes[0], link::kMouseDown);

    // Scripts that all fail still run every pass with its delay, then end.
    FakeHost none;
    ScenarioRecord s = scenario({"missing.txt"}, 3);
    s.loop_delay_s = 2;
    s.log_results = 0;
    Playback q(s, "Pocket", none.now);
    ASSERT_EQ(play(q, none), StepResult::finished);
    EXPECT_EQ(std::count(none.waits.begin(), none.waits.end(), 2000u), 2);
    EXPECT_TRUE(none.sent.empty());
    EXPECT_TRUE(none.log.empty());
}

TEST(Playback, LaunchSendsItsPacketLengthAndText) {
    FakeHost h;
    h.files["l.txt"] = "LAUNCH,\\Windows\\calc.exe\r\n";
    Playback p(scenario({"l.txt"}), "Pocket", h.now);
    ASSERT_EQ(play(p, h), StepResult::finished);
    ASSERT_EQ(h.sent.size(), 1u);
    std::vector<uint8_t> expected = {0x59, 0xFF, 0x59, 0x11, 18, 0, 0, 0};
    const std::string text = "\\Windows\\calc.exe";
    expected.insert(expected.end(), text.begin(), text.end());
    expected.push_back(0);
    EXPECT_EQ(h.sent[0].bytes, expected);
    EXPECT_EQ(texts(h.log)[2], "LAUNCH, \\Windows\\calc.exe");
}

TEST(Playback, EventsAreACycleApartAndWaitTheirPause) {
    FakeHost h;
    h.files["t.txt"] = "MOUSEDOWN,1,1\r\nMOUSEUP,1,1\r\nSLEEP,500\r\nMOUSEDOWN,2,2\r\n"
                       "MOUSEUP,2,2\r\nSLEEP,0\r\nKEYDOWN,65\r\n";
    ScenarioRecord s = scenario({"t.txt"});
    s.log_results = 0;
    Playback p(s, "Pocket", h.now);
    ASSERT_EQ(play(p, h), StepResult::finished);
    ASSERT_EQ(h.sent.size(), 5u);
    EXPECT_EQ(h.sent[0].at, 1000u); // due at once after loading
    EXPECT_EQ(h.sent[1].at - h.sent[0].at, kPlaybackCycleMs);
    for (size_t i : {2, 3}) {
        EXPECT_GE(h.sent[i].at - h.sent[i - 1].at, 500u) << i;
        EXPECT_LT(h.sent[i].at - h.sent[i - 1].at, 500u + kPlaybackCycleMs) << i;
    }
    EXPECT_EQ(h.sent[4].at - h.sent[3].at, kPlaybackCycleMs);
}

TEST(Playback, ResumeAfterTheEventsPauseSendsItAtOnce) {
    FakeHost h;
    h.files["t.txt"] = "MOUSEDOWN,1,1\r\nSLEEP,5000\r\nMOUSEUP,1,1\r\n";
    Playback p(scenario({"t.txt"}), "Pocket", h.now);
    while (h.sent.empty())
        ASSERT_EQ(p.step(h), StepResult::playing);
    for (int i = 0; i < 50; ++i) // a second into the pause
        ASSERT_EQ(p.step(h), StepResult::playing);
    ASSERT_EQ(h.sent.size(), 1u);
    h.now += 10000; // paused: the session thread does not step
    ASSERT_EQ(p.step(h), StepResult::playing);
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[1].at - h.sent[0].at, 20u + 1000u + 10000u);
    EXPECT_EQ(p.step(h), StepResult::finished);
}

TEST(Playback, LoopDelaysAreWaitedAndEndEarlyOnStopOrClose) {
    FakeHost h;
    h.files["t.txt"] = "MOUSEDOWN,1,1\r\n";
    ScenarioRecord s = scenario({"t.txt"}, 2);
    s.loop_delay_s = 7;
    s.scripts[0].loop_count = 2;
    s.scripts[0].loop_delay_s = 3;
    Playback p(s, "Pocket", h.now);
    ASSERT_EQ(play(p, h), StepResult::finished);
    EXPECT_EQ(std::count(h.waits.begin(), h.waits.end(), 3000u), 4);
    EXPECT_EQ(std::count(h.waits.begin(), h.waits.end(), 7000u), 1);
    EXPECT_EQ(h.sent.size(), 4u);

    for (uint64_t delay : {3000u, 7000u}) {
        FakeHost stop;
        stop.files = h.files;
        stop.interrupt_wait_ms = delay;
        Playback q(s, "Pocket", stop.now);
        ASSERT_EQ(play(q, stop), StepResult::interrupted) << delay;
        EXPECT_EQ(stop.waits.back(), delay);
        EXPECT_EQ(stop.sent.size(), delay == 3000u ? 1u : 2u);
    }

    // Delays from a hostile file do not overflow the milliseconds.
    FakeHost big;
    big.files = h.files;
    big.interrupt_wait_ms = uint64_t(0xFFFFFFFF) * 1000;
    s.loop_delay_s = 0xFFFFFFFF;
    s.scripts[0].loop_delay_s = 0;
    Playback r(s, "Pocket", big.now);
    ASSERT_EQ(play(r, big), StepResult::interrupted);
    EXPECT_EQ(big.waits.back(), uint64_t(0xFFFFFFFF) * 1000);
}

TEST(Playback, ScreenUpdateEveryThirtySecondCycleUnlessVideoIsDisabled) {
    for (uint32_t disable : {0u, 1u}) {
        FakeHost h;
        h.files["t.txt"] = "MOUSEDOWN,1,1\r\nSLEEP,2000\r\nMOUSEUP,1,1\r\n";
        ScenarioRecord s = scenario({"t.txt"});
        s.disable_video = disable;
        Playback p(s, "Pocket", h.now);
        int cycles = 0;
        while (p.step(h) == StepResult::playing) {
            ++cycles;
            EXPECT_EQ(h.screen_updates, disable ? 0 : cycles / 32) << cycles;
        }
        EXPECT_GE(cycles, 100);
    }
}

TEST(Playback, LoopCountsOfZeroOrOnePlayOnce) {
    for (uint32_t loops : {0u, 1u}) {
        FakeHost h;
        h.files["t.txt"] = "MOUSEDOWN,1,1\r\n";
        ScenarioRecord s = scenario({"t.txt"}, loops);
        s.scripts[0].loop_count = loops;
        s.log_results = 0;
        Playback p(s, "Pocket", h.now);
        ASSERT_EQ(play(p, h), StepResult::finished);
        EXPECT_EQ(h.sent.size(), 1u) << loops;
    }
}

// A step the device would read a payload after, or answer, would put the session's link out of
// step: its script is refused whole and logged like an unreadable one; the others go out.
TEST(Playback, ScriptsWithStepsThatLoseTheLinksPlaceAreRefused) {
    const struct {
        const char* line;
        bool played;
    } cases[] = {
        {"GETDIR,1,2", false},     {"DELETEFILE,1,2", false}, {"RENAME,1,2", false},
        {"NEWFOLDER,1,2", false},  {"PASTE,5,0", false},      {"SYSINFO", false},
        {"COPY", false},           {"GETPROGRAMS", false},    {"ACTIVATE,1,2", true},
        {"KILLPROCESS,1,2", true}, {"RESET", true},           {"SUSPEND", true},
        {"GETPROCESSES", true},    {"LAUNCH,\\a.exe", true},  {"RDOUBLECLICK,1,2", true},
    };
    for (const auto& c : cases) {
        FakeHost h;
        h.files["t.txt"] = std::string("MOUSEDOWN,1,1\r\n") + c.line + "\r\n";
        Playback p(scenario({"t.txt"}), "Pocket", h.now);
        ASSERT_EQ(play(p, h), StepResult::finished) << c.line;
        EXPECT_EQ(h.sent.size(), c.played ? 2u : 0u) << c.line;
        const auto t = texts(h.log);
        EXPECT_EQ(t.back() == "Error Loading Script File, t.txt", !c.played) << c.line;
    }
}

// The session thread paces cycles itself: step_events() sends and loads as step() does but
// never waits the cycle or updates the screen.
TEST(Playback, StepEventsLeavesTheCycleToTheHost) {
    FakeHost h;
    h.files["t.txt"] = "MOUSEDOWN,1,1\r\nMOUSEUP,1,1\r\nSLEEP,100\r\nKEYDOWN,13\r\n";
    Playback p(scenario({"t.txt"}), "Pocket", h.now);
    int cycles = 0;
    StepResult r;
    while ((r = p.step_events(h)) == StepResult::playing && cycles < 1000) {
        ++cycles;
        h.now += kPlaybackCycleMs; // the host's own cycle
    }
    EXPECT_EQ(r, StepResult::finished);
    EXPECT_TRUE(h.waits.empty() || *std::max_element(h.waits.begin(), h.waits.end()) == 0);
    EXPECT_EQ(h.screen_updates, 0);
    ASSERT_EQ(h.sent.size(), 3u);
    EXPECT_EQ(h.sent[1].at - h.sent[0].at, kPlaybackCycleMs);
    EXPECT_EQ(h.sent[2].at - h.sent[1].at, 100u);
}

} // namespace
} // namespace orv::scripts
