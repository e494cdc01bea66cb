// The recording table and the recording writer (see recorder.h).
#include "viewer/scripts/recorder.h"

#include "link/commands.h"

namespace orv::scripts {

void RecordingTable::start(uint32_t now_ms) {
    events_.clear();
    start_ms_ = now_ms;
}

bool RecordingTable::record(const link::InputEvent& e, uint32_t now_ms) {
    if (events_.size() >= kMaxRecordedEvents) return false;
    events_.push_back({e, now_ms - start_ms_});
    return true;
}

std::string write_recording(std::span<const RecordedEvent> events) {
    std::string out;
    out.reserve(events.size() * 24);
    uint32_t pause_in_effect = 0; // what a reader gives the next event
    for (size_t i = 0; i < events.size(); ++i) {
        const link::InputEvent& e = events[i].event;
        const std::string_view keyword = link::command_name(e.code);
        if (keyword.empty()) continue;
        const uint32_t wanted = (i > 0 && events[i].time_ms > events[i - 1].time_ms)
                                    ? events[i].time_ms - events[i - 1].time_ms
                                    : 0;
        // A SLEEP holds for every later event, so events of one tick after a pause need a
        // SLEEP,0 of their own or playback would wait the pause again before each of them.
        if (wanted > 0 || pause_in_effect > 0) {
            out += "SLEEP," + std::to_string(wanted) + "\r\n";
            pause_in_effect = wanted;
        }
        out += keyword;
        if (link::is_key_code(e.code))
            out += "," + std::to_string(e.vk());
        else
            out += "," + std::to_string(e.x()) + "," + std::to_string(e.y());
        out += "\r\n";
    }
    return out;
}

std::string recording_file_name(std::string_view chosen) {
    const size_t slash = chosen.find_last_of("\\/");
    const std::string_view last =
        slash == std::string_view::npos ? chosen : chosen.substr(slash + 1);
    std::string name(chosen);
    if (last.find('.') == std::string_view::npos) name += ".txt";
    return name;
}

} // namespace orv::scripts
