// The file explorer window (class ORVBROWSER): the PC's folders on the left, the connected
// device's on the right, copy buttons between them, path and sort buttons above each pane, and
// the progress dialog of a running copy. Also the "Select Directory" folder chooser, which shows
// the PC pane's folders in a dialog.
//
// Threads: everything here runs on the GUI thread except serve_transfer, which the slot's
// session thread calls (SessionHooks::transfer) when the mailbox holds a send-files or
// receive-files request. The window hands a job over through ExplorerHost's order table, never
// by touching the session thread's state; the session thread tells the window the job is over
// by posting kMsgTransferDone.
//
// Lifetime: one explorer per device window; show_explorer brings it to the front or creates it
// and records it in the slot's WindowPrefs. The device window destroys it before it stops the
// session thread; a job still running is cancelled and ends when the link is closed.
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

using orv::app::kMsgTransferDone;

// The program-wide part of the explorers: the session tables and the job handed to each slot.
struct ExplorerHost {
    orv::session::SessionProgram* session = nullptr;
    HINSTANCE instance = nullptr;
    HWND owner = nullptr; // the connection manager: owner of every explorer

    struct Handover {
        std::shared_ptr<TransferOrder> order;
        HWND notify = nullptr; // told when the job is over; cleared when the explorer goes
    };
    std::mutex orders_lock;
    std::array<Handover, orv::session::kSlotCount> orders;
};

// Registers ORVBROWSER (white background, no menu); false on failure.
bool register_explorer_class(ExplorerHost& host);

// GUI thread: the "File Explorer" command of the slot's device window.
HWND show_explorer(ExplorerHost& host, uint32_t slot);

// Session thread (SessionHooks::transfer): runs the job handed over for this slot, leaves the
// mailbox idle and reports the end to the explorer. A request without a job is dropped.
void serve_transfer(ExplorerHost& host, uint32_t slot, uint32_t request);

// GUI thread: the modal "Select Directory" dialog over `owner`, starting at `path` (a PC folder,
// or "" for the drive list). `path` is the folder shown last, whichever button ended the dialog;
// true for OK.
bool choose_folder(HINSTANCE instance, HWND owner, std::string& path);

} // namespace orv::explorer
