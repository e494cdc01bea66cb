// Scenarios: a named, ordered list of up to ten script files, each with its own loop count and
// delay, the whole list repeated a number of times, with an optional result log.
//
// ScenarioRecord (1644 bytes) holds ten ScriptEntry records (128 bytes each). A scenario is stored
// in the script directory as "<name>.bin": the magic "SVRO" followed by the record. Before scenario
// files existed every scenario lived in one store, "scripts.bin": a u32 count and the records,
// without magic; it is converted to scenario files once and deleted.
//
// The scenario name is also its file name, so it is checked before anything is written: a name
// that could leave the script directory or that Windows cannot hold as a file name is refused
// with a message the dialog shows. Records are encoded and decoded explicitly, little-endian.
// Portable and pure; any thread may call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::scripts {

inline constexpr size_t kScriptEntrySize = 128;
inline constexpr size_t kScenarioRecordSize = 1644;
inline constexpr size_t kScenarioFileSize = 1648;
inline constexpr size_t kMaxScenarioScripts = 10;
inline constexpr size_t kMaxScenarios = 32;
inline constexpr size_t kScriptFileNameField = 116; // with its zero
inline constexpr size_t kScenarioNameField = 64;    // with its zero
inline constexpr size_t kLogPathField = 256;        // with its zero
inline constexpr std::string_view kScenarioMagic = "SVRO";
inline constexpr std::string_view kScenarioExtension = ".bin";
inline constexpr std::string_view kLegacyStoreName = "scripts.bin";

struct ScriptEntry {
    uint32_t loop_counter = 0; // passes done in the current run (playback state)
    uint32_t loop_count = 1;
    uint32_t loop_delay_s = 0; // after each pass
    std::string file_name;     // no folder; looked up in the script directory

    bool operator==(const ScriptEntry&) const = default;
};

struct ScenarioRecord {
    uint32_t loop_counter = 0; // passes done in the current run (playback state)
    uint32_t loop_count = 1;
    uint32_t loop_delay_s = 0;
    uint32_t slot = 0; // device window that plays it, set when started
    uint32_t suspend_when_done = 0;
    uint32_t reset_when_done = 0;
    uint32_t log_results = 0;
    uint32_t running = 0;
    uint32_t disable_video = 0;
    int32_t current_script = -1; // playback state; -1 before the first
    uint32_t script_count = 0;   // 0 to kMaxScenarioScripts
    std::string name;
    std::string log_path;
    std::array<ScriptEntry, kMaxScenarioScripts> scripts{};

    bool operator==(const ScenarioRecord&) const = default;
};

// Encoders write exactly the record's size into out (which must hold it) and return that size,
// 0 when out is too small. Texts longer than their field are cut to leave the zero.
size_t encode_script_entry(const ScriptEntry& e, std::span<uint8_t> out);
size_t encode_scenario(const ScenarioRecord& s, std::span<uint8_t> out);
// Decoders read one record from the start of in; false when in is short or the script count is
// above kMaxScenarioScripts.
bool decode_script_entry(std::span<const uint8_t> in, ScriptEntry& e);
bool decode_scenario(std::span<const uint8_t> in, ScenarioRecord& s);

// A scenario file's bytes: the magic and the record.
std::array<uint8_t, kScenarioFileSize> encode_scenario_file(const ScenarioRecord& s);
// A scenario file: exactly kScenarioFileSize bytes starting with the magic, else nullopt. The
// running flag is cleared (no scenario runs after a start-up).
std::optional<ScenarioRecord> decode_scenario_file(std::span<const uint8_t> file);

// The legacy store's records: none unless the count was read whole, is 1 to 31 and all its
// records are present. Running flags are cleared.
std::vector<ScenarioRecord> decode_legacy_store(std::span<const uint8_t> store);

// Why a scenario name cannot be used, as the text the scenario dialog shows; empty when the name
// is a safe file name of at most 63 characters inside the script directory.
std::string_view scenario_name_problem(std::string_view name);
// A safe name made from one that fails the check (legacy records were never checked): each
// character a file name cannot hold becomes '_', trailing dots and blanks are dropped, a reserved
// device name gets a '_' appended, an empty result becomes "Scenario". Safe names are kept.
std::string make_safe_scenario_name(std::string_view name);
// "<name>.bin"
std::string scenario_file_name(std::string_view name);

} // namespace orv::scripts
