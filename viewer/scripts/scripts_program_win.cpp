// Scenarios in the viewer: the table and its files, the Scripts list, the manager's scenario
// commands and playback on the session threads (see scripts_program_win.h).
#include "viewer/scripts/scripts_program_win.h"

#include <commctrl.h>

#include "viewer/res/resource_ids.h"
#include "viewer/scripts/script_files_win.h"
#include "win/text.h"

namespace orv::scripts {

namespace {

using orv::session::WindowMode;

// The playback host of one slot's session thread.
class SessionPlaybackHost : public PlaybackHost {
  public:
    SessionPlaybackHost(ScriptsProgram& s, uint32_t slot)
        : s_(s), st_(s.session->sessions[slot]), link_(s.session->links[slot]) {}

    uint32_t now_ms() override { return GetTickCount(); }
    bool wait(uint64_t ms) override {
        return wait_while(
            [this] { return st_.alive.load() != 0 && st_.mode.load() != WindowMode::stopped; }, ms);
    }
    std::optional<std::string> read_script_file(const std::string& name) override {
        return orv::scripts::read_script_file(s_.script_dir, name);
    }
    void send(std::span<const uint8_t> message) override {
        link_.send_message(message.data(), message.size());
    }
    void append_log(const std::string& path, std::string_view line) override {
        append_log_line(path, line);
    }
    LocalTime local_time() override { return local_time_now(); }
    void screen_update() override {} // the session thread runs its own every 32nd cycle

  private:
    ScriptsProgram& s_;
    orv::session::SessionState& st_;
    orv::session::Link& link_;
};

bool playback_step(ScriptsProgram& s, uint32_t slot) {
    SlotPlayback& sp = s.playing[slot];
    std::shared_ptr<Playback> pb;
    uint32_t generation;
    {
        std::lock_guard<std::mutex> hold(sp.lock);
        pb = sp.playback;
        generation = sp.generation;
    }
    auto& st = s.session->sessions[slot];
    if (!pb) {
        st.mode = WindowMode::stopped;
        return false;
    }
    SessionPlaybackHost host(s, slot);
    const StepResult r = pb->step_events(host);
    if (r == StepResult::playing) return true;
    if (r == StepResult::finished) {
        {
            std::lock_guard<std::mutex> hold(sp.lock);
            if (sp.generation == generation) st.mode = WindowMode::stopped;
        }
        if (s.manager) PostMessageW(s.manager, kMsgPlaybackDone, slot, LPARAM(generation));
    }
    return false;
}

HWND scripts_list(const ScriptsProgram& s) {
    return s.manager ? GetDlgItem(s.manager, IDC_SCRIPTS) : nullptr;
}

int selected_scenario(const ScriptsProgram& s, int after = -1) {
    HWND list = scripts_list(s);
    const int row = list ? ListView_GetNextItem(list, after, LVNI_SELECTED) : -1;
    return row >= 0 && size_t(row) < s.table.scenarios.size() ? row : -1;
}

bool window_open(const ScriptsProgram& s, uint32_t slot) {
    return slot < orv::session::kSlotCount && s.session->slots.in_use(slot) &&
           s.session->sessions[slot].window.load() != nullptr;
}

ScriptDirectoryFiles files_of(const ScriptsProgram& s) {
    return ScriptDirectoryFiles(s.script_dir, s.legacy_store);
}

void focus_list(ScriptsProgram& s) {
    if (HWND list = scripts_list(s)) SetFocus(list);
}

void beep_and_focus(ScriptsProgram& s) {
    MessageBeep(0);
    focus_list(s);
}

// Ends the playback of scenario i, as the manager's Stop does.
void stop_scenario(ScriptsProgram& s, size_t i) {
    ScenarioRecord& r = s.table.scenarios[i];
    if (r.running && window_open(s, r.slot)) s.session->sessions[r.slot].mode = WindowMode::stopped;
    r.running = 0;
}

void delete_selected(ScriptsProgram& s) {
    const int row = selected_scenario(s);
    if (row < 0) return beep_and_focus(s);
    stop_scenario(s, size_t(row));
    auto files = files_of(s);
    delete_scenario(s.table, size_t(row), files);
    refresh_scripts(s, 0);
}

void clone_selected(ScriptsProgram& s) {
    if (s.table.scenarios.size() >= kMaxScenarios) return beep_and_focus(s);
    HWND list = scripts_list(s);
    const int row = selected_scenario(s);
    if (row < 0 || !list || ListView_GetSelectedCount(list) != 1) {
        MessageBoxW(s.manager, L"Please select a single script to clone", L"Clone Script",
                    MB_OK | MB_ICONSTOP);
        return;
    }
    ScenarioRecord copy = s.table.scenarios[size_t(row)];
    copy.running = 0;
    s.table.scenarios.push_back(std::move(copy));
    auto files = files_of(s);
    save_scenarios(s.table, files);
    refresh_scripts(s, int(s.table.scenarios.size()) - 1);
}

// Binds scenario i to the slot's window and starts it there.
void start_scenario(ScriptsProgram& s, size_t i, uint32_t slot) {
    ScenarioRecord& r = s.table.scenarios[i];
    r.current_script = -1;
    r.loop_counter = 0;
    r.slot = slot;
    r.running = 1;
    const std::string device(s.session->slots.record(slot).device_name());
    SlotPlayback& sp = s.playing[slot];
    {
        std::lock_guard<std::mutex> hold(sp.lock);
        sp.playback = std::make_shared<Playback>(r, device, GetTickCount());
        ++sp.generation;
        sp.video = r.disable_video == 0;
        s.session->sessions[slot].mode = WindowMode::playing;
    }
}

void execute(ScriptsProgram& s) {
    bool any = false;
    for (uint32_t slot = 0; slot < orv::session::kSlotCount; ++slot)
        any = any || window_open(s, slot);
    if (!any) {
        MessageBoxW(s.manager, L"There are no active connections", L"Run Script",
                    MB_OK | MB_ICONSTOP);
        return;
    }
    // The row to start is the one selected now: the refreshes below keep it selected, so pausing
    // what runs does not lose the user's choice.
    const int row = selected_scenario(s);
    for (const ScenarioRecord& r : s.table.scenarios) {
        if (!r.running || !window_open(s, r.slot)) continue;
        auto& mode = s.session->sessions[r.slot].mode;
        mode = mode.load() == WindowMode::playing ? WindowMode::paused : WindowMode::playing;
        refresh_scripts(s, row);
    }
    const int slot = choose_device(s, s.manager);
    if (slot < 0 || !window_open(s, uint32_t(slot))) return;
    if (row < 0 || s.session->sessions[slot].mode.load() == WindowMode::playing) return;
    start_scenario(s, size_t(row), uint32_t(slot));
    refresh_scripts(s, row);
}

void stop_selected(ScriptsProgram& s) {
    const int row = selected_scenario(s);
    if (row < 0) return;
    stop_scenario(s, size_t(row));
    refresh_scripts(s, row);
}

const wchar_t* status_of(const ScriptsProgram& s, const ScenarioRecord& r) {
    if (!r.running) return L"Idle";
    const bool paused = r.slot < orv::session::kSlotCount &&
                        s.session->sessions[r.slot].mode.load() == WindowMode::paused;
    return paused ? L"Paused" : L"Running";
}

} // namespace

void install(ScriptsProgram& s) {
    auto& hooks = s.session->hooks;
    hooks.playback_step = [&s](uint32_t slot) { return playback_step(s, slot); };
    hooks.playback_video = [&s](uint32_t slot) { return s.playing[slot].video.load(); };
}

void load_scenarios(ScriptsProgram& s) {
    auto files = files_of(s);
    s.table = orv::scripts::load_scenarios(files);
    refresh_scripts(s, -1);
}

void refresh_scripts(ScriptsProgram& s, int select) {
    HWND list = scripts_list(s);
    if (!list) return;
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(list);
    for (size_t i = 0; i < s.table.scenarios.size(); ++i) {
        const ScenarioRecord& r = s.table.scenarios[i];
        std::wstring name = orv::win::to_wide(r.name);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = name.data();
        ListView_InsertItem(list, &item);
        ListView_SetItemText(list, int(i), 1, const_cast<wchar_t*>(status_of(s, r)));
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    if (select >= 0)
        ListView_SetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
}

bool on_manager_command(ScriptsProgram& s, int id) {
    switch (id) {
    case IDM_NEW_SCENARIO:
        if (s.table.scenarios.size() >= kMaxScenarios)
            MessageBeep(0);
        else
            scenario_dialog(s, s.manager, -1);
        focus_list(s);
        return true;
    case IDM_EDIT_SCENARIO: {
        const int row = selected_scenario(s);
        if (row < 0)
            beep_and_focus(s);
        else
            scenario_dialog(s, s.manager, row);
        return true;
    }
    case IDM_DELETE_SCENARIO:
        delete_selected(s);
        return true;
    case IDM_CLONE_SCENARIO:
        clone_selected(s);
        return true;
    case IDM_EXECUTE:
        execute(s);
        return true;
    case IDM_STOP_SCENARIO:
        stop_selected(s);
        return true;
    default:
        return false;
    }
}

bool on_manager_notify(ScriptsProgram& s, const NMHDR* n) {
    if (n->hwndFrom != scripts_list(s)) return false;
    if (n->code == NM_DBLCLK || n->code == NM_RETURN)
        PostMessageW(s.manager, WM_COMMAND, IDM_EXECUTE, 0);
    return true;
}

bool on_manager_message(ScriptsProgram& s, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != kMsgPlaybackDone) return false;
    const uint32_t slot = uint32_t(wp);
    if (slot >= orv::session::kSlotCount) return true;
    {
        std::lock_guard<std::mutex> hold(s.playing[slot].lock);
        if (s.playing[slot].generation != uint32_t(lp)) return true; // a later start took over
    }
    for (ScenarioRecord& r : s.table.scenarios)
        if (r.running && r.slot == slot) r.running = 0;
    refresh_scripts(s, -1);
    return true;
}

void window_closed(ScriptsProgram& s, uint32_t slot) {
    if (slot >= orv::session::kSlotCount) return;
    {
        std::lock_guard<std::mutex> hold(s.playing[slot].lock);
        s.playing[slot].playback.reset();
        ++s.playing[slot].generation;
    }
    for (ScenarioRecord& r : s.table.scenarios)
        if (r.running && r.slot == slot) r.running = 0;
    refresh_scripts(s, -1);
}

} // namespace orv::scripts
