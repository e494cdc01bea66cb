// What the scenario dialog edits: a copy of a scenario record, its script list operations and
// the checks of OK.
//
// The dialog works on a draft, never on the table's record, so Cancel leaves the scenario exactly
// as it was, script list included; OK checks the fields and hands back the record to store. The
// dialog procedure only moves values between controls and the draft and beeps when an operation
// is refused. Portable; GUI thread only.
#pragma once

#include "viewer/scripts/scenario_record.h"

#include <optional>
#include <string>
#include <string_view>

namespace orv::scripts {

inline constexpr std::string_view kNewScenarioName = "New Scenario";
// The longest script file name an entry holds (its field keeps a zero).
inline constexpr size_t kMaxScriptFileName = kScriptFileNameField - 1;

// The dialog's own fields, as read from its controls at OK.
struct ScenarioFields {
    std::string name;
    bool log_results = false;
    std::string log_path;
    uint32_t loop_count = 1;
    uint32_t loop_delay_s = 0;
    bool suspend_when_done = false;
    bool reset_when_done = false;
    bool disable_video = false;
};

class ScenarioDraft {
  public:
    // A new scenario: no scripts, the name field shows kNewScenarioName.
    ScenarioDraft();
    // Editing: a copy of the stored record.
    explicit ScenarioDraft(const ScenarioRecord& stored);

    const ScenarioRecord& record() const { return r_; }
    // The fields the dialog shows when it opens.
    ScenarioFields fields() const;

    // Appends the last path component of a picked file with loop count 1 and delay 0 and returns
    // its index; nullopt (beep) when 10 scripts are listed or the name is empty or too long.
    std::optional<size_t> add(std::string_view picked_path);
    // Removes entry i (later entries move up); false (beep) for no or a bad selection.
    bool remove(size_t i);
    // Swap entry i with its neighbour; the new index, nullopt (beep) at the ends.
    std::optional<size_t> move_up(size_t i);
    std::optional<size_t> move_down(size_t i);
    // Stores the script loop fields into entry i (selection change and OK).
    void set_script_loop(size_t i, uint32_t loop_count, uint32_t loop_delay_s);

    // The message OK shows for these fields, empty when they can be stored. Checked in order:
    // the name, at least one script, a log file when logging.
    std::string_view problem(const ScenarioFields& f) const;
    // The record to store (call when problem() is empty); playback state as in the draft.
    ScenarioRecord finish(const ScenarioFields& f) const;

  private:
    ScenarioRecord r_;
};

} // namespace orv::scripts
