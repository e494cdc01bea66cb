// The connection manager's commands on definitions and device windows: new, edit, clone, delete,
// rename in place, connect and disconnect of the selection, close all, cascade, minimize and
// restore all, start and stop ActiveSync, help, and the Select All pair. Kept apart from the
// manager window so the window's own switch stays short. GUI thread.
#pragma once

#include <windows.h>

#include "viewer/shell/viewer_program_win.h"

namespace orv::shell {

// Runs command `id` for the manager whose Connections list is `list`; false when the command is
// not one of these.
bool on_connections_command(ViewerProgram& program, HWND manager, HWND list, int id);

// A name typed into the Connections list: renames that definition and saves. True when the list
// keeps the new text.
bool rename_in_place(ViewerProgram& program, int row, const wchar_t* text);

} // namespace orv::shell
