// The scenario dialog's draft (see scenario_draft.h).
#include "viewer/scripts/scenario_draft.h"

#include <utility>

namespace orv::scripts {

ScenarioDraft::ScenarioDraft() {
    r_.name = std::string(kNewScenarioName);
}

ScenarioDraft::ScenarioDraft(const ScenarioRecord& stored) : r_(stored) {
    if (r_.script_count > kMaxScenarioScripts) r_.script_count = kMaxScenarioScripts;
}

ScenarioFields ScenarioDraft::fields() const {
    ScenarioFields f;
    f.name = r_.name;
    f.log_results = r_.log_results != 0;
    f.log_path = r_.log_path;
    f.loop_count = r_.loop_count;
    f.loop_delay_s = r_.loop_delay_s;
    f.suspend_when_done = r_.suspend_when_done != 0;
    f.reset_when_done = r_.reset_when_done != 0;
    f.disable_video = r_.disable_video != 0;
    return f;
}

std::optional<size_t> ScenarioDraft::add(std::string_view picked_path) {
    if (r_.script_count >= kMaxScenarioScripts) return std::nullopt;
    const size_t slash = picked_path.find_last_of("\\/");
    const std::string_view name =
        slash == std::string_view::npos ? picked_path : picked_path.substr(slash + 1);
    // A longer name would be cut in the record and name a different, missing file.
    if (name.empty() || name.size() > kMaxScriptFileName) return std::nullopt;
    const size_t i = r_.script_count++;
    r_.scripts[i] = ScriptEntry{0, 1, 0, std::string(name)};
    return i;
}

bool ScenarioDraft::remove(size_t i) {
    if (i >= r_.script_count) return false;
    for (size_t k = i; k + 1 < r_.script_count; ++k)
        r_.scripts[k] = std::move(r_.scripts[k + 1]);
    r_.scripts[--r_.script_count] = ScriptEntry{0, 0, 0, {}};
    return true;
}

std::optional<size_t> ScenarioDraft::move_up(size_t i) {
    if (i == 0 || i >= r_.script_count) return std::nullopt;
    std::swap(r_.scripts[i], r_.scripts[i - 1]);
    return i - 1;
}

std::optional<size_t> ScenarioDraft::move_down(size_t i) {
    if (i + 1 >= r_.script_count) return std::nullopt;
    std::swap(r_.scripts[i], r_.scripts[i + 1]);
    return i + 1;
}

void ScenarioDraft::set_script_loop(size_t i, uint32_t loop_count, uint32_t loop_delay_s) {
    if (i >= r_.script_count) return;
    r_.scripts[i].loop_count = loop_count;
    r_.scripts[i].loop_delay_s = loop_delay_s;
}

std::string_view ScenarioDraft::problem(const ScenarioFields& f) const {
    if (const std::string_view why = scenario_name_problem(f.name); !why.empty()) return why;
    if (r_.script_count == 0) return "At least one valid script filename is required";
    if (f.log_results && f.log_path.empty())
        return "Please specify a log file or uncheck the logging option.";
    return {};
}

ScenarioRecord ScenarioDraft::finish(const ScenarioFields& f) const {
    ScenarioRecord s = r_;
    s.name = f.name;
    s.log_results = f.log_results;
    s.log_path = f.log_path;
    s.loop_count = f.loop_count;
    s.loop_delay_s = f.loop_delay_s;
    s.suspend_when_done = f.suspend_when_done;
    s.reset_when_done = f.reset_when_done;
    s.disable_video = f.disable_video;
    return s;
}

} // namespace orv::scripts
