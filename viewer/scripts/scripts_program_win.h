// The viewer's scripts and scenarios on Win32: the program-wide recording table, the scenario
// table with its files, the Scripts list of the connection manager, the scenario dialog, the
// device chooser, and playback on the session threads.
//
// The shell owns one ScriptsProgram and hands it to the manager and to the device windows; they
// call in with one line each (on_manager_command, on_device_command, record, ...), so all of the
// work stays here.
//
// Threads: everything is called on the GUI thread except the two session hooks that install()
// sets. A start makes a Playback (a copy of the scenario) for the chosen slot and publishes it
// under the slot's lock; the slot's session thread takes it from there and steps it with its own
// host, reading the window's mode and alive flag at the top of every cycle and inside every
// wait. A playback that ends by itself sets the window's mode to stopped (only when it is still
// the slot's current one) and posts kMsgPlaybackDone to the manager, which clears the scenario's
// running flag and refreshes the list. Nothing the session thread touches is freed while it runs:
// the window frees a slot's playback only after its session thread has ended.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "link/records.h"
#include "viewer/res/app_messages.h"
#include "viewer/scripts/playback.h"
#include "viewer/scripts/recorder.h"
#include "viewer/scripts/scenario_store.h"
#include "viewer/session/session_state_win.h"

namespace orv::scripts {

using orv::app::kMsgPlaybackDone;

// One slot's playback as the session thread sees it.
struct SlotPlayback {
    std::mutex lock;                    // guards playback and generation
    std::shared_ptr<Playback> playback; // the scenario being played, kept until replaced
    uint32_t generation = 0;            // counts starts on this slot
    std::atomic<bool> video{true};      // screen updates during playback
};

struct ScriptsProgram {
    orv::session::SessionProgram* session = nullptr;
    HINSTANCE instance = nullptr;
    HWND manager = nullptr;
    std::wstring script_dir;     // the "ScriptDir" setting
    std::wstring recordings_dir; // "<program dir>RECORDED_DATA": where recordings are saved
    std::wstring legacy_store;   // "<program dir>RECORDED_DATA\scripts.bin"

    ScenarioTable table; // GUI thread
    RecordingTable recording;
    std::array<SlotPlayback, orv::session::kSlotCount> playing;
    std::array<std::wstring, orv::session::kSlotCount> saved_titles; // while recording
};

// Sets the session hooks (playback step and video) on the program's engine.
void install(ScriptsProgram& s);
// Start-up: converts the legacy store or reads the scenario files, then fills the Scripts list.
void load_scenarios(ScriptsProgram& s);
// Rebuilds the manager's Scripts list and selects row `select` (none for -1).
void refresh_scripts(ScriptsProgram& s, int select);

// Manager: the scenario commands (new, edit, delete, clone, execute, stop). True when handled.
bool on_manager_command(ScriptsProgram& s, int id);
// Manager: a double click or Enter in the Scripts list executes. True when it was that list.
bool on_manager_notify(ScriptsProgram& s, const NMHDR* n);
// Manager: kMsgPlaybackDone. True when handled.
bool on_manager_message(ScriptsProgram& s, UINT msg, WPARAM wp, LPARAM lp);

// Device window: start recording (40009) and stop recording or playing (40011). True when
// handled.
bool on_device_command(ScriptsProgram& s, HWND window, uint32_t slot, int id);
// Device window WM_CLOSE: asks whether to save a recording in progress (before the window goes).
void on_device_close(ScriptsProgram& s, HWND window, uint32_t slot);
// Device window (and skin hotspots): appends an event (its 8 bytes as sent) while the window
// records script events.
void record(ScriptsProgram& s, uint32_t slot, std::span<const uint8_t> event);
// After a device window's session thread ended: its playback is freed and the scenarios it
// played are no longer running.
void window_closed(ScriptsProgram& s, uint32_t slot);

// The modal dialogs (scenario_dialog_win.cpp): the scenario dialog for scenario `index`, or a new
// one for -1 (true when OK stored it); the device chooser (the chosen slot, -1 for none).
bool scenario_dialog(ScriptsProgram& s, HWND owner, int index);
int choose_device(ScriptsProgram& s, HWND owner);

} // namespace orv::scripts
