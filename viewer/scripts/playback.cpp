// The playback step and the result log lines (see playback.h).
#include "viewer/scripts/playback.h"

#include "link/bytes.h"
#include "link/commands.h"
#include "link/packet.h"
#include "link/records.h"

#include <algorithm>
#include <cstdio>

namespace orv::scripts {
namespace {

constexpr std::string_view kStartOfScript = "*** Start of Script ***";
constexpr std::string_view kEndOfScript = "*** End of Script ***";
constexpr std::string_view kErrorLoading = "Error Loading Script File";

std::string numbers(const ScriptEvent& e) {
    return std::to_string(e.a()) + "," + std::to_string(e.b());
}

} // namespace

std::string format_log_line(const LocalTime& t, std::string_view first, std::string_view second) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d,%02d:%02d:%02d", t.month, t.day, t.year,
                  t.hour, t.minute, t.second);
    std::string line(stamp);
    line.append(", ").append(first).append(", ").append(second).append("\r\n");
    return line;
}

Playback::Playback(const ScenarioRecord& scenario, std::string device_name, uint32_t now_ms)
    : s_(scenario), device_(std::move(device_name)), last_event_ms_(now_ms) {
    s_.current_script = -1;
    s_.loop_counter = 0;
    s_.running = 1;
    s_.script_count = std::min<uint32_t>(s_.script_count, kMaxScenarioScripts);
}

StepResult Playback::step(PlaybackHost& h) {
    const StepResult r = step_events(h);
    return r == StepResult::playing ? end_cycle(h) : r;
}

StepResult Playback::step_events(PlaybackHost& h) {
    if (script_.events.empty()) {
        ++s_.current_script;
        last_event_ms_ = h.now_ms();
        if (s_.current_script >= int32_t(s_.script_count)) {
            ++s_.loop_counter;
            if (s_.loop_counter >= s_.loop_count) {
                s_.running = 0;
                return StepResult::finished;
            }
            if (!h.wait(uint64_t(s_.loop_delay_s) * 1000)) return StepResult::interrupted;
            s_.current_script = -1; // the next cycle starts the next pass at the first script
            return StepResult::playing;
        }
        if (!begin_next_script(h)) return StepResult::playing;
    }
    if (next_ < script_.events.size()) send_due_event(h);
    if (next_ == script_.events.size() && !end_script_pass(h)) return StepResult::interrupted;
    return StepResult::playing;
}

bool Playback::begin_next_script(PlaybackHost& h) {
    s_.scripts[size_t(s_.current_script)].loop_counter = 0;
    log_script_start(h);
    script_ = {};
    next_ = 0;
    if (auto text = h.read_script_file(current_entry().file_name)) script_ = parse_script(*text);
    // A script with a step that would put the link out of step is refused whole, as orv run does.
    const bool playable =
        std::all_of(script_.events.begin(), script_.events.end(),
                    [](const ScriptEvent& e) { return is_playable_step(e.code); });
    if (script_.events.empty() || !playable) {
        script_ = {};
        log(h, kErrorLoading, current_entry().file_name);
        return false;
    }
    return true;
}

bool Playback::send_due_event(PlaybackHost& h) {
    const uint32_t now = h.now_ms();
    const ScriptEvent& e = script_.events[next_];
    if (uint32_t(now - last_event_ms_) < e.pause_ms) return false;
    log(h, link::command_name(e.code), e.code == link::kLaunch ? e.text : numbers(e));
    const std::vector<uint8_t> message = encode_script_step(e);
    if (!message.empty()) h.send(message);
    ++next_;
    last_event_ms_ = now;
    return true;
}

bool Playback::end_script_pass(PlaybackHost& h) {
    ScriptEntry& entry = s_.scripts[size_t(s_.current_script)];
    log(h, kEndOfScript, entry.file_name);
    if (!h.wait(uint64_t(entry.loop_delay_s) * 1000)) return false;
    ++entry.loop_counter;
    next_ = 0;
    if (entry.loop_counter < entry.loop_count)
        log_script_start(h);
    else
        script_ = {}; // the next cycle loads the next script
    return true;
}

StepResult Playback::end_cycle(PlaybackHost& h) {
    if (!h.wait(kPlaybackCycleMs)) return StepResult::interrupted;
    ++cycles_;
    if (!s_.disable_video && cycles_ % kScreenUpdateCycles == 0) h.screen_update();
    return StepResult::playing;
}

void Playback::log(PlaybackHost& h, std::string_view first, std::string_view second) {
    if (s_.log_results) h.append_log(s_.log_path, format_log_line(h.local_time(), first, second));
}

void Playback::log_script_start(PlaybackHost& h) {
    if (!s_.log_results) return;
    const std::string& file = current_entry().file_name;
    log(h,
        std::string(kStartOfScript) + ", Script = " + s_.name +
            ", File = " + std::to_string(s_.current_script) +
            ", Loop = " + std::to_string(s_.loop_counter) + ", Device = " + device_,
        file);
    char version[16];
    std::snprintf(version, sizeof version, "Version %x", kScriptFormatVersion);
    log(h, version, file);
}

} // namespace orv::scripts
