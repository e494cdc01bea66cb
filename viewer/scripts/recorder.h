// The recording table and the writer that saves it as a script.
//
// One table serves the whole program: starting a recording in any device window empties it and
// every window recording script events appends to it, each event with its time since the start.
// Saving writes one line per event and a SLEEP line wherever time passed since the previous event,
// so playback waits as long as the user did. The table is not emptied by saving.
//
// GUI thread only (device windows and skins record, the save dialog writes). Portable.
#pragma once

#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::scripts {

inline constexpr size_t kMaxRecordedEvents = 10000;

// An input event with the time of its recording, in milliseconds since the recording started.
struct RecordedEvent {
    link::InputEvent event;
    uint32_t time_ms = 0;
    bool operator==(const RecordedEvent&) const = default;
};

class RecordingTable {
  public:
    RecordingTable() { events_.reserve(kMaxRecordedEvents); }

    // Empties the table; now_ms is the tick count the times are counted from.
    void start(uint32_t now_ms);
    // Appends an event recorded at tick now_ms; false (nothing stored) once the table is full.
    bool record(const link::InputEvent& e, uint32_t now_ms);

    std::span<const RecordedEvent> events() const { return events_; }
    uint32_t start_time() const { return start_ms_; }

  private:
    std::vector<RecordedEvent> events_;
    uint32_t start_ms_ = 0;
};

// The script text of a recording, lines ended by CR LF: "SLEEP,<ms>" before an event recorded
// later than the one before it (never before the first), "SLEEP,0" before an event of the same
// tick as the one before it when a pause is in effect, then "KEYDOWN,<code>" / "KEYUP,<code>" or
// "<KEYWORD>,<x>,<y>". Events whose code has no keyword are left out.
std::string write_recording(std::span<const RecordedEvent> events);

// The file name to create for the name chosen in the save dialog: ".txt" is appended when its
// last path component has no dot.
std::string recording_file_name(std::string_view chosen);

} // namespace orv::scripts
