// The scenario table and its files in the script directory.
//
// Each scenario owns the file named after it ("<name>.bin"): saving writes every scenario's file,
// deleting a scenario deletes its file, and a scenario saved under a new name deletes the file of
// its old name. At start-up the legacy store, when present, is converted once into scenario files
// and deleted; otherwise the table is filled from the scenario files (files of the wrong size or
// without the magic are skipped).
//
// File access goes through ScenarioFiles, so the rules here are tested natively with an in-memory
// directory; the viewer implements it over the script directory. GUI thread only (the table is
// changed there; session threads play a copy of a scenario, see playback.h).
#pragma once

#include "viewer/scripts/scenario_record.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::scripts {

class ScenarioFiles {
  public:
    virtual ~ScenarioFiles() = default;
    // The legacy store's bytes (at most max_bytes), nullopt when there is none.
    virtual std::optional<std::vector<uint8_t>> read_legacy_store(size_t max_bytes) = 0;
    virtual bool delete_legacy_store() = 0;
    // Names of the files (not folders) matching "*.bin" in the script directory.
    virtual std::vector<std::string> list_scenario_files() = 0;
    // At most max_bytes of a file of the script directory, nullopt when it cannot be read.
    virtual std::optional<std::vector<uint8_t>> read(const std::string& name, size_t max_bytes) = 0;
    // Creates or replaces a file of the script directory with exactly these bytes.
    virtual bool write(const std::string& name, std::span<const uint8_t> bytes) = 0;
    virtual bool remove(const std::string& name) = 0;
};

struct ScenarioTable {
    std::vector<ScenarioRecord> scenarios; // at most kMaxScenarios
};

// Start-up: the legacy conversion or the scenario files. The legacy store is deleted only when
// every converted scenario's file was written, so a failed write loses nothing.
ScenarioTable load_scenarios(ScenarioFiles& files);

// Writes every scenario's file; false when one could not be written (the others still are).
// Scenarios whose name fails the name check are not written.
bool save_scenarios(const ScenarioTable& table, ScenarioFiles& files);

// After the dialog stored a scenario under a new name: removes the old name's file unless
// another scenario still uses that name, then saves all.
bool save_after_rename(const ScenarioTable& table, const std::string& old_name,
                       ScenarioFiles& files);

// Removes scenario `index` and its file, then saves the rest. False for a bad index.
bool delete_scenario(ScenarioTable& table, size_t index, ScenarioFiles& files);

} // namespace orv::scripts
