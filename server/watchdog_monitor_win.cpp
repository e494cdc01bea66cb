// The watchdog monitor thread: every 500 ms, starts orv_watch when "Activate Watchdog" is on and
// it is not running, and terminates it when the switch is off and it runs.
#include "server/shell_win.h"

#include "win/handle.h"
#include "win/text.h"

#include <tlhelp32.h>

namespace orv::server {
namespace {

constexpr char kWatchdogProcess[] = "orv_watch.exe";

DWORD find_watchdog() {
    win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) return 0;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    DWORD found = 0;
    for (BOOL more = Process32FirstW(snap.get(), &pe); more;
         more = Process32NextW(snap.get(), &pe)) {
        if (win::to_ansi(pe.szExeFile) == kWatchdogProcess) found = pe.th32ProcessID;
        Sleep(1);
    }
    return found;
}

void start(const std::u16string& path) {
    std::wstring p(path.begin(), path.end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(p.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        win::adopt(pi); // not waited for: the handles close at once
}

} // namespace

DWORD watchdog_monitor_thread(void* p) {
    auto& st = *static_cast<ServerState*>(p);
    while (st.running) {
        DWORD pid = find_watchdog();
        ServerSettings s = st.settings_copy();
        if (s.watchdog && !pid) start(s.watchdog_path);
        if (!s.watchdog && pid) {
            if (win::Handle h{OpenProcess(PROCESS_TERMINATE, FALSE, pid)})
                TerminateProcess(h.get(), 0);
        }
        Sleep(500);
    }
    return 0;
}

} // namespace orv::server
