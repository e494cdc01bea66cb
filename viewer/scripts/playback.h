// The playback step: one cycle of playing a scenario on a device window's session thread.
//
// A Playback holds a copy of the scenario taken when it was started, with its own loop counters
// and current script, and the window's loaded script. Each cycle the session thread calls step()
// instead of its screen update while the window plays; step() loads the next script when none is
// loaded, sends the next event once its pause has passed since the previous one (or since its
// script was loaded), ends a script pass with its loop delay, then waits the 20 ms cycle and
// runs a screen update every 32nd cycle unless the scenario disables video updates. At most one
// event goes out per cycle, so events are at least a cycle apart.
//
// Pausing needs nothing here: the session thread stops calling step() while the window is paused,
// and on resume an event whose pause has passed since the last one is due at once. Loop delays
// and the cycle wait are the host's wait(), which ends early when the window closes or playback
// is stopped; step() then returns `interrupted` at once and sends nothing more.
//
// When logging is on every step is appended to the scenario's result log, one line each:
// "MM/DD/YYYY,hh:mm:ss, <first text>, <second text>" with CR LF.
//
// Everything outside (clock, waits, script files, the link, the log file, the screen) is the
// PlaybackHost, so this is portable and tested with a fake clock. One session thread owns a
// Playback; nothing in it is shared.
#pragma once

#include "client/script_format.h"
#include "viewer/scripts/scenario_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::scripts {

// Scripts are the client core's format (client/script_format.h).
using client::encode_script_step;
using client::is_playable_step;
using client::parse_script;
using client::read_script_number;
using client::Script;
using client::ScriptEvent;

inline constexpr uint32_t kPlaybackCycleMs = 20;
inline constexpr uint32_t kScreenUpdateCycles = 32;
inline constexpr uint32_t kScriptFormatVersion = 0x400;
// A script file longer than this is not read (10,000 events of the longest lines stay well below).
inline constexpr size_t kMaxScriptFileBytes = 16u << 20;

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class PlaybackHost {
  public:
    virtual ~PlaybackHost() = default;
    // The tick count in milliseconds (wraps; only differences are used).
    virtual uint32_t now_ms() = 0;
    // Waits ms milliseconds; false when it ended early because the window's alive flag was
    // cleared or its mode became stopped.
    virtual bool wait(uint64_t ms) = 0;
    // The whole text of a file of the script directory; nullopt when it cannot be opened or is
    // longer than kMaxScriptFileBytes.
    virtual std::optional<std::string> read_script_file(const std::string& file_name) = 0;
    // Sends one message whole (an 8-byte event or a launch packet) under the link's write lock.
    virtual void send(std::span<const uint8_t> message) = 0;
    // Appends a line (with its CR LF) to the log file at path, creating it when missing; a file
    // that cannot be opened loses the line silently.
    virtual void append_log(const std::string& path, std::string_view line) = 0;
    virtual LocalTime local_time() = 0;
    // One screen update of the session thread.
    virtual void screen_update() = 0;
};

enum class StepResult {
    playing,     // call again next cycle while the window plays
    finished,    // the last pass ended: set the window's mode to stopped, clear the running flag
    interrupted, // a wait ended early (window closed or playback stopped): stop calling
};

// One result log line: "MM/DD/YYYY,hh:mm:ss, <first>, <second>\r\n".
std::string format_log_line(const LocalTime& t, std::string_view first, std::string_view second);

class Playback {
  public:
    // Starts a scenario: current script -1, loop counter 0, running; now_ms is the last event
    // time. device_name is written into the log's start lines.
    Playback(const ScenarioRecord& scenario, std::string device_name, uint32_t now_ms);

    StepResult step(PlaybackHost& host);
    // The cycle's work without its end: loads, sends and ends passes as step() does but neither
    // waits the cycle nor runs a screen update. For a host whose loop paces the cycles itself
    // (the session thread); step() is step_events() followed by that end.
    StepResult step_events(PlaybackHost& host);

    // The scenario as played so far (loop counters, current script, running flag).
    const ScenarioRecord& scenario() const { return s_; }
    // Events of the loaded script and the index of the next one; 0 events: none loaded.
    size_t loaded_events() const { return script_.events.size(); }
    size_t next_event() const { return next_; }

  private:
    bool begin_next_script(PlaybackHost& h);
    bool send_due_event(PlaybackHost& h);
    bool end_script_pass(PlaybackHost& h);
    StepResult end_cycle(PlaybackHost& h);
    void log(PlaybackHost& h, std::string_view first, std::string_view second);
    void log_script_start(PlaybackHost& h);
    const ScriptEntry& current_entry() const { return s_.scripts[size_t(s_.current_script)]; }

    ScenarioRecord s_;
    std::string device_;
    Script script_;
    size_t next_ = 0;
    uint32_t last_event_ms_;
    uint32_t cycles_ = 0;
};

} // namespace orv::scripts
