// orv_watch: every two seconds, looks for a running orv_serve.exe and starts the device server
// when there is none. It has no window and never ends on its own; the device server terminates it
// when its "Activate Watchdog" setting is switched off.
//
// The server's path is the device's "\CompactFlash\ORV\orv_serve.exe" unless the server's
// settings key names another in "ServerPath" (a desktop install keeps its programs elsewhere).
// Process names are compared without regard to letter case, as the file system treats them.
#include <windows.h>

#include <tlhelp32.h>

#include "win/guard.h"
#include "win/handle.h"
#include "win/text.h"

#include <string>

namespace {

constexpr char kServerProcess[] = "orv_serve.exe";
constexpr wchar_t kDefaultServerPath[] = L"\\CompactFlash\\ORV\\orv_serve.exe";
constexpr DWORD kCheckPeriodMs = 2000;
// Longer ANSI names are cut; none of them can be the server's.
constexpr size_t kNameBytes = 122;

void server_path(wchar_t* out, DWORD chars) {
    lstrcpynW(out, kDefaultServerPath, int(chars));
    orv::win::RegKey k;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVAX\\Orvane", 0, KEY_READ, k.put()) !=
        ERROR_SUCCESS)
        return;
    wchar_t buf[MAX_PATH] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    if (RegQueryValueExW(k.get(), L"ServerPath", nullptr, nullptr, reinterpret_cast<BYTE*>(buf),
                         &size) == ERROR_SUCCESS &&
        buf[0])
        lstrcpynW(out, buf, int(chars));
}

// True when a process of that executable name runs; false also when the snapshot fails or holds
// no process (the caller then starts the server, as a check that saw nothing does).
bool server_running(bool& snapshot_ok) {
    orv::win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    snapshot_ok = snap.valid();
    if (!snapshot_ok) return false;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    bool found = false;
    for (BOOL more = Process32FirstW(snap.get(), &pe); more;
         more = Process32NextW(snap.get(), &pe)) {
        const std::string name = orv::win::to_ansi(pe.szExeFile, kNameBytes);
        if (lstrcmpiA(name.c_str(), kServerProcess) == 0) found = true;
        Sleep(1);
    }
    return found;
}

void start_server() {
    wchar_t path[MAX_PATH];
    server_path(path, MAX_PATH);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        orv::win::adopt(pi); // closed at once: the server runs on its own
}

// One check: starts the server when the snapshot worked and showed no server process.
void check_once() {
    bool snapshot_ok = false;
    bool found = server_running(snapshot_ok);
    if (snapshot_ok && !found) start_server();
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    orv::win::install_debugger_reporter();
    for (;;) {
        // A failed check (out of memory in a conversion) is reported and tried again next period.
        orv::win::no_throw("watchdog check", check_once);
        Sleep(kCheckPeriodMs);
    }
}
