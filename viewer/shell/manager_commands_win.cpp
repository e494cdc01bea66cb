#include "viewer/shell/manager_commands_win.h"

#include <windows.h>

#include <commctrl.h>
#include <tlhelp32.h>

#include <vector>

#include "viewer/res/resource_ids.h"
#include "viewer/shell/device_connections_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/manager_win.h"
#include "viewer/shell/settings_registry_win.h"
#include "win/handle.h"
#include "win/text.h"

namespace orv::shell {

namespace {

int selected_row(HWND list, int after = -1) {
    return ListView_GetNextItem(list, after, LVNI_SELECTED);
}

// The device windows of the slots in use, in slot order.
std::vector<HWND> device_windows(const ViewerProgram& program) {
    const auto& p = *program.session;
    std::vector<HWND> out;
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s)
        if (HWND w = p.sessions[s].window.load(); w && p.slots.in_use(s)) out.push_back(w);
    return out;
}

void beep(HWND list) {
    MessageBeep(0);
    SetFocus(list);
}

void save(ViewerProgram& program) {
    save_registry_settings(program.settings);
}

// Connects every selected definition in list order, each flow ending before the next begins.
// The rows are taken first: a flow refreshes the list, which would lose the selection.
void connect_selected(ViewerProgram& program, HWND manager, HWND list) {
    std::vector<uint32_t> rows;
    for (int row = selected_row(list); row >= 0; row = selected_row(list, row))
        rows.push_back(uint32_t(row));
    for (uint32_t row : rows)
        connect_definition(program, manager, row);
    refresh_connections(program, -1);
}

// Closes every device window opened from a selected definition (or every one for `all`, from
// the last slot down).
void close_windows(ViewerProgram& program, HWND list, bool all) {
    auto& p = *program.session;
    for (uint32_t s = orv::session::kSlotCount; s-- > 0;) {
        HWND w = p.sessions[s].window.load();
        if (!w || !p.slots.in_use(s)) continue;
        const uint32_t row = p.windows[s].definition_index;
        if (all || (row < program.settings.definitions.size() &&
                    ListView_GetItemState(list, int(row), LVIS_SELECTED) != 0))
            PostMessageW(w, WM_CLOSE, 0, 0);
    }
}

// Deletes the first selected definition, without a question, as the design has it.
void delete_selected(ViewerProgram& program, HWND list) {
    const int row = selected_row(list);
    if (row < 0) return beep(list);
    auto& p = *program.session;
    std::vector<uint32_t*> owners;
    for (uint32_t s = 0; s < orv::session::kSlotCount; ++s)
        if (p.slots.in_use(s) || p.slots.reserved(s))
            owners.push_back(&p.windows[s].definition_index);
    if (!delete_definition(program.settings.definitions, size_t(row), owners)) return beep(list);
    save(program);
    refresh_connections(program, 0);
}

void clone_selected(ViewerProgram& program, HWND manager, HWND list) {
    auto& defs = program.settings.definitions;
    if (defs.size() >= kMaxDefinitions) return beep(list);
    const int row = selected_row(list);
    if (row < 0 || selected_row(list, row) >= 0) {
        MessageBoxW(manager, L"Please select a single connection to clone", L"Clone Connection",
                    MB_OK | MB_ICONSTOP);
        return;
    }
    if (clone_definition(defs, size_t(row))) refresh_connections(program, int(defs.size() - 1));
}

void cascade(const ViewerProgram& program) {
    std::vector<HWND> windows = device_windows(program);
    if (!windows.empty())
        CascadeWindows(nullptr, MDITILE_SKIPDISABLED, nullptr, UINT(windows.size()),
                       windows.data());
}

void show_all(const ViewerProgram& program, int how) {
    for (HWND w : device_windows(program))
        ShowWindow(w, how);
}

// The desktop's synchronisation programs, by their file names.
void stop_activesync() {
    orv::win::Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snapshot.get(), &e); more;
         more = Process32NextW(snapshot.get(), &e)) {
        if (lstrcmpiW(e.szExeFile, L"WCESMgr.exe") != 0 &&
            lstrcmpiW(e.szExeFile, L"WCESCOMM.EXE") != 0)
            continue;
        orv::win::Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID));
        if (process) TerminateProcess(process.get(), 0);
    }
}

void start_activesync() {
    char path[257] = {};
    LONG size = 256;
    if (RegQueryValueA(HKEY_LOCAL_MACHINE,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\WCESMGR.EXE", path,
                       &size) != ERROR_SUCCESS ||
        path[0] == 0)
        return;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION pi{};
    if (CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr,
                       &si, &pi))
        orv::win::adopt(pi); // not waited for: the handles close at once
}

void help(const ViewerProgram& program, HWND manager) {
    if (!program.help_library) return;
    using HtmlHelp = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
    auto call = reinterpret_cast<HtmlHelp>(
        reinterpret_cast<void*>(GetProcAddress(program.help_library, MAKEINTRESOURCEA(14))));
    if (!call) return;
    const std::string file = program.program_dir + "orvane.chm";
    call(manager, file.c_str(), 2 /* HH_DISPLAY_INDEX */, 0);
}

} // namespace

bool on_connections_command(ViewerProgram& program, HWND manager, HWND list, int id) {
    switch (id) {
    case IDM_CONNECT:
        connect_selected(program, manager, list);
        return true;
    case IDM_DISCONNECT:
        close_windows(program, list, false);
        return true;
    case IDM_CLOSE_ALL:
        close_windows(program, list, true);
        return true;
    case IDM_NEW_CONNECTION:
        if (program.settings.definitions.size() >= kMaxDefinitions) return beep(list), true;
        definition_dialog(program, manager, -1);
        SetFocus(list);
        return true;
    case IDM_EDIT_CONNECTION: {
        const int row = selected_row(list);
        if (row < 0) return beep(list), true;
        definition_dialog(program, manager, row);
        SetFocus(list);
        return true;
    }
    case IDM_DELETE_CONNECTION:
        delete_selected(program, list);
        return true;
    case IDM_CLONE_CONNECTION:
        clone_selected(program, manager, list);
        return true;
    case IDM_SELECT_ALL:
        ListView_SetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
        SetFocus(list);
        return true;
    case IDM_DESELECT_ALL:
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
        return true;
    case IDM_CASCADE:
        cascade(program);
        return true;
    case IDM_MINIMIZE_ALL:
        show_all(program, SW_MINIMIZE);
        return true;
    case IDM_RESTORE_ALL:
        show_all(program, SW_RESTORE);
        return true;
    case IDM_STOP_ACTIVESYNC:
        stop_activesync();
        return true;
    case IDM_START_ACTIVESYNC:
        start_activesync();
        return true;
    case IDM_HELP:
        help(program, manager);
        return true;
    default:
        return false;
    }
}

bool rename_in_place(ViewerProgram& program, int row, const wchar_t* text) {
    if (!text || row < 0) return false; // editing cancelled
    const std::string name = orv::win::to_ansi(text, kDefinitionNameCapacity - 1);
    if (!rename_definition(program.settings.definitions, size_t(row), name)) return false;
    save(program);
    return true; // the label edit holds at most what a definition stores
}

} // namespace orv::shell
