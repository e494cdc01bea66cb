// The device tools of a device window: the Device Information and Process Info dialogs.
//
// Both are modal dialogs owned by the device window, centred over it, and ask the device afresh
// each time they open. Their questions go through the slot's job queue (the session thread
// asks the device, the dialog waits for its kMsgJobDone up to 5 s); ACTIVATE and KILLPROCESS have
// no reply and are written to the link as one message under its write lock, so they never land
// inside an exchange of the session thread.
//
// Threads: GUI thread only.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer/session/session_win.h"

namespace orv::explorer {

// The dialogs' 5-second limit, in 10 ms polls.
inline constexpr uint32_t kDeviceToolPolls = 500;

// "Device Information" (resource DEVICEINFO).
void show_device_info(HINSTANCE instance, HWND owner, session::SessionProgram& p, uint32_t slot);
// "Process Info" (resource PROCESSINFO).
void show_process_info(HINSTANCE instance, HWND owner, session::SessionProgram& p, uint32_t slot);

// The device window's "Device Info..." and "Process Info..." commands; false for any other id.
bool on_device_tool_command(HINSTANCE instance, HWND owner, session::SessionProgram& p,
                            uint32_t slot, int id);

} // namespace orv::explorer
