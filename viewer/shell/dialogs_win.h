// The shell's dialogs: Default Settings and Configure (template "CONFIG"), About, and the
// connecting dialog ("MAKECONNECTION") that turns a stored definition into an open device window.
// All modal, GUI thread; each centres itself over its parent when it fits, else over the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "viewer/shell/viewer_program_win.h"

namespace orv::shell {

// Default Settings: edits the program-wide defaults; OK saves them.
void default_settings_dialog(ViewerProgram& program, HWND owner);
// Configure: edits one device window's settings; a changed scale resizes that window only.
void configure_dialog(ViewerProgram& program, HWND owner, uint32_t slot);
void about_dialog(ViewerProgram& program, HWND owner);

// The connecting dialog for definition `index`: tries at once and again 30 s after each attempt
// began, one attempt at a time, saying what it tried and why it failed, until the device window
// opens or the user cancels. True when a window was opened. The waiting form ("MAKECONNECTION1")
// is the one Connect shows for a definition that devices dial. A `note` (why it connects again)
// heads the failure line for the dialog's whole life.
bool connecting_dialog(ViewerProgram& program, HWND owner, uint32_t index,
                       bool waiting_form = false, const std::string& note = {});

// The definition dialog ("NEWCONNECTION"): index -1 creates a definition, else edits that one.
// OK stores it, refreshes the Connections list and saves every setting.
void definition_dialog(ViewerProgram& program, HWND owner, int index);

} // namespace orv::shell
