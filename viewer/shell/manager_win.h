// The connection manager (class ORVCONNECTIONS, title "Orvane Pro"): the program's main window
// with the Connections and Scripts lists, its menus and accelerators' target, and the 3-second
// timer that takes devices dialling in. Its commands on definitions and device windows are in
// manager_commands_win.h. GUI thread.
#pragma once

#include <windows.h>

#include <span>
#include <string>

#include "viewer/shell/viewer_program_win.h"

namespace orv::shell {

bool register_manager_class(ViewerProgram& program);
// Creates the manager window, shown with `show`; nullptr on failure.
HWND create_manager(ViewerProgram& program, int show);
// Tab and Shift+Tab among the manager's lists and buttons, as in a dialog (the manager is a
// plain window, so its controls would keep the focus for good). True when `msg` was that key.
bool manager_tab_key(const ViewerProgram& program, const MSG& msg);
// Rebuilds the Connections list and selects row `select` (none for -1).
void refresh_connections(ViewerProgram& program, int select);

// One scenario as the Scripts list shows it.
struct ScenarioRow {
    std::string name;
    bool running = false;
    uint32_t window_mode = 0; // the mode of the device window it runs in
};
// Rebuilds the Scripts list from `rows` (the scenarios in order) and selects row `select`.
void refresh_scripts(ViewerProgram& program, std::span<const ScenarioRow> rows, int select);

} // namespace orv::shell
