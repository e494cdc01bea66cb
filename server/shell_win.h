// The server's main window (class "ORVSERVE", title "Orvane"): logo, four status lines, the File
// and Help menus, the Configure and About dialogs, Exit, Disconnect and "Stop ActiveSync"; and
// the watchdog monitor thread. GUI thread, except watchdog_monitor_thread.
#pragma once

#include "server/server_state_win.h"

namespace orv::server {

inline constexpr wchar_t kWindowClass[] = L"ORVSERVE";

bool register_window_class(HINSTANCE instance);
HWND create_main_window(ServerState& state);
// Redraws status lines 1, 2 and 4 (line 3 belongs to the timer).
void refresh_status(ServerState& state);

DWORD watchdog_monitor_thread(void* state);

} // namespace orv::server
