// The connection manager (class ORVCONNECTIONS, title "Orvane Pro"): the program's main window
// with the Connections and Scripts lists. This first form lists the stored definitions with their
// state, connects the selected one through the connecting dialog, disconnects and closes device
// windows, and opens Default Settings and About. GUI thread.
#pragma once

#include <windows.h>

#include "viewer/shell/viewer_program_win.h"

namespace orv::shell {

bool register_manager_class(ViewerProgram& program);
// Creates the manager window, shown with `show`; nullptr on failure.
HWND create_manager(ViewerProgram& program, int show);
// Rebuilds the Connections list and selects row `select` (none for -1).
void refresh_connections(ViewerProgram& program, int select);

} // namespace orv::shell
