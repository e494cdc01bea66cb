// The file explorer window (class ORVBROWSER): the PC's folders on the left, the connected
// device's on the right, copy buttons between them, path and sort buttons above each pane, and
// the progress dialog of a running copy. Also the "Select Directory" folder chooser, which shows
// the PC pane's folders in a dialog.
//
// Threads: everything here runs on the GUI thread. The window hands its plans and transfers to
// the slot's session thread as jobs (transfer_link_win.h) and learns of each one's end by
// kMsgJobDone; it never waits for the device meanwhile.
//
// Lifetime: one explorer per device window; show_explorer brings it to the front or creates it
// and records it in the slot's WindowPrefs. Closing it cancels its jobs. When the device drops
// the link, the device window ends its session before it tells the explorer, so a job cut off
// has ended when the explorer reports it.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/explorer/transfer_link_win.h"
#include "viewer/res/app_messages.h"
#include "viewer/session/session_win.h"

namespace orv::explorer {

// The program-wide part of the explorers: the session tables.
struct ExplorerHost {
    orv::session::SessionProgram* session = nullptr;
    HINSTANCE instance = nullptr;
    HWND owner = nullptr; // the connection manager: owner of every explorer
};

// Registers ORVBROWSER (white background, no menu); false on failure.
bool register_explorer_class(ExplorerHost& host);

// GUI thread: the "File Explorer" command of the slot's device window.
HWND show_explorer(ExplorerHost& host, uint32_t slot);

// GUI thread: the modal "Select Directory" dialog over `owner`, starting at `path` (a PC folder,
// or "" for the drive list). `path` is the folder shown last, whichever button ended the dialog;
// true for OK.
bool choose_folder(HINSTANCE instance, HWND owner, std::string& path);

} // namespace orv::explorer
