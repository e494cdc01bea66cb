// Scenario files and the legacy store on any bytes: never out of bounds, at most ten scripts per
// record, texts within their fields, and a decoded record encodes back to the same record.
#include "viewer/scripts/scenario_record.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace orv::scripts;

void check(const ScenarioRecord& s) {
    if (s.script_count > kMaxScenarioScripts || s.name.size() >= kScenarioNameField ||
        s.log_path.size() >= kLogPathField || s.running != 0)
        std::abort();
    for (const ScriptEntry& e : s.scripts)
        if (e.file_name.size() >= kScriptFileNameField) std::abort();
    const auto file = encode_scenario_file(s);
    const auto again = decode_scenario_file(file);
    if (!again || !(*again == s)) std::abort();
    (void)scenario_name_problem(s.name);
    if (!scenario_name_problem(make_safe_scenario_name(s.name)).empty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto s = decode_scenario_file(bytes)) check(*s);
    for (const ScenarioRecord& s : decode_legacy_store(bytes))
        check(s);
    return 0;
}
