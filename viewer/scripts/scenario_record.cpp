// Encoding of scenario records, scenario files and the legacy store; the scenario name check.
#include "viewer/scripts/scenario_record.h"

#include "link/bytes.h"
#include "link/pc_names.h"
#include "link/records.h"

#include <algorithm>
#include <cstring>

namespace orv::scripts {
namespace {

using link::ByteReader;
using link::ByteWriter;

constexpr size_t kNameMax = kScenarioNameField - 1;
constexpr size_t kLegacyMaxCount = 31;

void put_entry(ByteWriter& w, const ScriptEntry& e) {
    w.u32(e.loop_counter);
    w.u32(e.loop_count);
    w.u32(e.loop_delay_s);
    link::put_fixed_text(w, e.file_name, kScriptFileNameField);
}

void get_entry(ByteReader& r, ScriptEntry& e) {
    e.loop_counter = r.u32();
    e.loop_count = r.u32();
    e.loop_delay_s = r.u32();
    e.file_name = link::get_fixed_text(r, kScriptFileNameField);
}

bool is_forbidden_char(char c) {
    return uint8_t(c) < 0x20 || std::strchr("\\/:*?\"<>|", c) != nullptr;
}

// Windows opens the device, not a file, for these names whatever extension follows (the
// superscript-digit ports too): one rule with the names a device gives.
bool is_reserved_device_name(std::string_view name) {
    return link::is_reserved_device_name(name);
}

} // namespace

size_t encode_script_entry(const ScriptEntry& e, std::span<uint8_t> out) {
    if (out.size() < kScriptEntrySize) return 0;
    ByteWriter w(out.first(kScriptEntrySize));
    put_entry(w, e);
    return w.ok() ? kScriptEntrySize : 0;
}

bool decode_script_entry(std::span<const uint8_t> in, ScriptEntry& e) {
    ByteReader r(in);
    get_entry(r, e);
    return r.ok();
}

size_t encode_scenario(const ScenarioRecord& s, std::span<uint8_t> out) {
    if (out.size() < kScenarioRecordSize) return 0;
    ByteWriter w(out.first(kScenarioRecordSize));
    for (uint32_t v : {s.loop_counter, s.loop_count, s.loop_delay_s, s.slot, s.suspend_when_done,
                       s.reset_when_done, s.log_results, s.running, s.disable_video})
        w.u32(v);
    w.u32(uint32_t(s.current_script));
    w.u32(s.script_count);
    link::put_fixed_text(w, s.name, kScenarioNameField);
    link::put_fixed_text(w, s.log_path, kLogPathField);
    for (const ScriptEntry& e : s.scripts)
        put_entry(w, e);
    return (w.ok() && w.size() == kScenarioRecordSize) ? kScenarioRecordSize : 0;
}

bool decode_scenario(std::span<const uint8_t> in, ScenarioRecord& s) {
    ByteReader r(in);
    for (uint32_t* v :
         {&s.loop_counter, &s.loop_count, &s.loop_delay_s, &s.slot, &s.suspend_when_done,
          &s.reset_when_done, &s.log_results, &s.running, &s.disable_video})
        *v = r.u32();
    s.current_script = int32_t(r.u32());
    s.script_count = r.u32();
    s.name = link::get_fixed_text(r, kScenarioNameField);
    s.log_path = link::get_fixed_text(r, kLogPathField);
    for (ScriptEntry& e : s.scripts)
        get_entry(r, e);
    if (s.script_count > kMaxScenarioScripts) r.fail(link::ByteError::bad_value);
    return r.ok();
}

std::array<uint8_t, kScenarioFileSize> encode_scenario_file(const ScenarioRecord& s) {
    std::array<uint8_t, kScenarioFileSize> file{};
    std::memcpy(file.data(), kScenarioMagic.data(), kScenarioMagic.size());
    encode_scenario(s, std::span(file).subspan(kScenarioMagic.size()));
    return file;
}

std::optional<ScenarioRecord> decode_scenario_file(std::span<const uint8_t> file) {
    if (file.size() != kScenarioFileSize ||
        std::memcmp(file.data(), kScenarioMagic.data(), kScenarioMagic.size()) != 0)
        return std::nullopt;
    ScenarioRecord s;
    if (!decode_scenario(file.subspan(kScenarioMagic.size()), s)) return std::nullopt;
    s.running = 0;
    return s;
}

std::vector<ScenarioRecord> decode_legacy_store(std::span<const uint8_t> store) {
    std::vector<ScenarioRecord> out;
    ByteReader r(store);
    const uint32_t count = r.u32();
    if (!r.ok() || count < 1 || count > kLegacyMaxCount) return out;
    if (r.remaining() < size_t(count) * kScenarioRecordSize) return out;
    for (uint32_t i = 0; i < count; ++i) {
        ScenarioRecord s;
        if (!decode_scenario(r.take(kScenarioRecordSize), s)) continue;
        s.running = 0;
        out.push_back(std::move(s));
    }
    return out;
}

std::string_view scenario_name_problem(std::string_view name) {
    if (name.empty()) return "A name is required";
    if (name.size() > kNameMax) return "A scenario name can have at most 63 characters.";
    if (std::any_of(name.begin(), name.end(), is_forbidden_char))
        return "A scenario name cannot contain \\ / : * ? \" < > | or control characters.";
    if (name.back() == '.' || name.back() == ' ')
        return "A scenario name cannot end with a dot or a blank.";
    if (is_reserved_device_name(name))
        return "A scenario name cannot be a device name such as CON, PRN, AUX, NUL, COM1 or LPT1.";
    return {};
}

std::string make_safe_scenario_name(std::string_view name) {
    if (scenario_name_problem(name).empty()) return std::string(name);
    std::string safe(name.substr(0, kNameMax));
    std::replace_if(safe.begin(), safe.end(), is_forbidden_char, '_');
    while (!safe.empty() && (safe.back() == '.' || safe.back() == ' '))
        safe.pop_back();
    if (safe.empty()) safe = "Scenario";
    if (is_reserved_device_name(safe)) {
        if (safe.size() >= kNameMax) safe.resize(kNameMax - 1);
        safe.insert(safe.find('.') == std::string::npos ? safe.size() : safe.find('.'), "_");
    }
    return safe;
}

std::string scenario_file_name(std::string_view name) {
    return std::string(name) + std::string(kScenarioExtension);
}

} // namespace orv::scripts
