// Loading, saving and deleting scenario files (see scenario_store.h).
#include "viewer/scripts/scenario_store.h"

#include <algorithm>

namespace orv::scripts {
namespace {

constexpr size_t kLegacyStoreMax = 4 + 31 * kScenarioRecordSize;

bool write_scenario(const ScenarioRecord& s, ScenarioFiles& files) {
    if (!scenario_name_problem(s.name).empty()) return false;
    const auto bytes = encode_scenario_file(s);
    return files.write(scenario_file_name(s.name), bytes);
}

bool name_in_use(const ScenarioTable& table, const std::string& name) {
    return std::any_of(table.scenarios.begin(), table.scenarios.end(),
                       [&](const ScenarioRecord& s) { return s.name == name; });
}

} // namespace

ScenarioTable load_scenarios(ScenarioFiles& files) {
    ScenarioTable table;
    if (auto legacy = files.read_legacy_store(kLegacyStoreMax + 1)) {
        table.scenarios = decode_legacy_store(*legacy);
        bool all_written = true;
        for (ScenarioRecord& s : table.scenarios) {
            s.name = make_safe_scenario_name(s.name);
            all_written = write_scenario(s, files) && all_written;
        }
        if (all_written) files.delete_legacy_store();
        return table;
    }
    std::vector<std::string> names = files.list_scenario_files();
    std::sort(names.begin(), names.end()); // the same order on every start
    for (const std::string& name : names) {
        if (table.scenarios.size() >= kMaxScenarios) break;
        auto bytes = files.read(name, kScenarioFileSize + 1);
        if (!bytes) continue;
        if (auto s = decode_scenario_file(*bytes)) table.scenarios.push_back(std::move(*s));
    }
    return table;
}

bool save_scenarios(const ScenarioTable& table, ScenarioFiles& files) {
    bool ok = true;
    for (const ScenarioRecord& s : table.scenarios)
        ok = write_scenario(s, files) && ok;
    return ok;
}

bool save_after_rename(const ScenarioTable& table, const std::string& old_name,
                       ScenarioFiles& files) {
    if (scenario_name_problem(old_name).empty() && !name_in_use(table, old_name))
        files.remove(scenario_file_name(old_name));
    return save_scenarios(table, files);
}

bool delete_scenario(ScenarioTable& table, size_t index, ScenarioFiles& files) {
    if (index >= table.scenarios.size()) return false;
    const std::string name = table.scenarios[index].name;
    table.scenarios.erase(table.scenarios.begin() + ptrdiff_t(index));
    if (scenario_name_problem(name).empty() && !name_in_use(table, name))
        files.remove(scenario_file_name(name));
    save_scenarios(table, files);
    return true;
}

} // namespace orv::scripts
