// Watching and driving the device server's own window and processes from the test client.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace orv::e2e {

// Texts of the server window's four status lines (empty when the window is not there).
std::vector<std::wstring> status_lines();
// Process ids of running programs of that executable name.
std::vector<DWORD> processes_named(const wchar_t* exe);
// Waits until `done()` holds, polling every 100 ms for at most timeout_ms; whether it held.
template <class F> bool wait_until(F done, DWORD timeout_ms) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeout_ms) return false;
        Sleep(100);
    }
    return true;
}
// Finds a top-level dialog of that title (a dialog box or a message box), waiting for it.
HWND find_dialog(const wchar_t* title, DWORD timeout_ms = 10000);
// Starts the server copy that the environment variable names (ORV_SERVER_EXE by default);
// its process handle.
HANDLE start_server_process(const char* exe_variable = "ORV_SERVER_EXE");
void kill_processes(const wchar_t* exe);
void set_reg_dword(const wchar_t* name, DWORD v);
void set_reg_text(const wchar_t* name, const std::wstring& text);
bool reg_value_exists(const wchar_t* name, DWORD* size = nullptr);

} // namespace orv::e2e
