// The Win32 side of scripts and scenarios: the script directory's files, the result log, the
// local time and the interruptible wait that the session thread's playback host is built from.
//
// ScriptDirectoryFiles is the scenario store's file access (GUI thread). The free functions serve
// the playback host on a session thread; they touch no shared state but the two atomics the wait
// watches. File names are ANSI, as stored in the records, and converted at the API.
#pragma once

#include "viewer/scripts/playback.h"
#include "viewer/scripts/scenario_store.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv::scripts {

class ScriptDirectoryFiles : public ScenarioFiles {
  public:
    // script_dir: the "ScriptDir" setting; legacy_store: "<program dir>\RECORDED_DATA\scripts.bin".
    ScriptDirectoryFiles(std::wstring script_dir, std::wstring legacy_store);

    std::optional<std::vector<uint8_t>> read_legacy_store(size_t max_bytes) override;
    bool delete_legacy_store() override;
    std::vector<std::string> list_scenario_files() override;
    std::optional<std::vector<uint8_t>> read(const std::string& name, size_t max_bytes) override;
    bool write(const std::string& name, std::span<const uint8_t> bytes) override;
    bool remove(const std::string& name) override;

  private:
    std::wstring path_of(const std::string& name) const;
    std::wstring dir_;
    std::wstring legacy_;
};

// At most max_bytes of a file; nullopt when it cannot be opened or is longer.
std::optional<std::vector<uint8_t>> read_whole_file(const std::wstring& path, size_t max_bytes);
// A script of the script directory for playback (at most kMaxScriptFileBytes).
std::optional<std::string> read_script_file(const std::wstring& script_dir,
                                            const std::string& file_name);
// Appends a line to a result log: opened for the line (created when missing, no sharing) and
// closed again; a log that cannot be opened loses the line.
void append_log_line(const std::string& path, std::string_view line);
LocalTime local_time_now();
// Sleeps ms milliseconds in short steps; false as soon as go_on() is false (checked first).
bool wait_while(const std::function<bool()>& go_on, uint64_t ms);
// Sleeps ms milliseconds in short steps; false as soon as alive is 0 or mode equals stopped_mode.
bool wait_while_playing(uint64_t ms, const std::atomic<uint32_t>& alive,
                        const std::atomic<uint32_t>& mode, uint32_t stopped_mode);

} // namespace orv::scripts
