// Programs, processes and system information: LAUNCH, SHELLOPEN, ACTIVATE, KILLPROCESS,
// GETPROGRAMS and SYSINFO.
#include "server/session_win.h"

#include "link/records.h"
#include "win/guard.h"
#include "win/handle.h"
#include "win/text.h"

#include <shellapi.h>
#include <tlhelp32.h>

namespace orv::server {
namespace {

struct ProgramTable {
    std::vector<link::ProgramRecord> records;
};

BOOL add_window_to(HWND w, LPARAM p) {
    auto& table = *reinterpret_cast<ProgramTable*>(p);
    if (GetParent(w) || !IsWindowVisible(w)) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    wchar_t title[256] = {};
    GetWindowTextW(w, title, 256);
    if (!title[0]) return TRUE;
    std::string ansi = win::to_ansi(std::u16string_view(reinterpret_cast<const char16_t*>(title)),
                                    link::kProgramTextSize - 1);
    for (auto& r : table.records) {
        if (r.process_id != pid) continue;
        r.window = uint32_t(uintptr_t(w));
        r.window_title = ansi;
    }
    return TRUE;
}

// Called from the system's window enumeration: a failure (out of memory) stops the walk there.
BOOL CALLBACK add_window(HWND w, LPARAM p) {
    return win::no_throw("window enumeration", BOOL(FALSE), [&] { return add_window_to(w, p); });
}

} // namespace

void on_launch(Session& s) {
    auto path = s.read_counted_text();
    if (!path) return;
    std::wstring app(path->begin(), path->end());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(app.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                       nullptr, &si, &pi))
        win::adopt(pi); // not waited for: the handles close at once
}

void on_shell_open(Session& s) {
    auto path = s.read_counted_text();
    if (!path) return;
    std::wstring file(path->begin(), path->end());
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // No error box may wait for a user who is not at the device.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.hwnd = s.state.window;
    sei.lpFile = file.c_str();
    sei.nShow = SW_SHOWNORMAL;
    win::Handle process(ShellExecuteExW(&sei) ? sei.hProcess : nullptr); // not waited for
}

void on_activate(Session& s) {
    uint8_t b[4];
    if (!s.read_exact(b, 4)) return;
    HWND w = reinterpret_cast<HWND>(uintptr_t(link::get_u32(b)));
    if (IsWindow(w)) SetForegroundWindow(w);
}

void on_kill_process(Session& s) {
    uint8_t b[4];
    if (!s.read_exact(b, 4)) return;
    DWORD pid = link::get_u32(b);
    if (pid == GetCurrentProcessId()) return; // the server does not end itself on a viewer's word
    if (win::Handle h{OpenProcess(PROCESS_TERMINATE, FALSE, pid)}) TerminateProcess(h.get(), 0);
}

void on_get_programs(Session& s) {
    ProgramTable table;
    if (win::Handle snap{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)}) {
        PROCESSENTRY32W pe{};
        pe.dwSize = sizeof pe;
        for (BOOL more = Process32FirstW(snap.get(), &pe);
             more && table.records.size() < link::kMaxPrograms;
             more = Process32NextW(snap.get(), &pe)) {
            link::ProgramRecord r;
            r.process_id = pe.th32ProcessID;
            r.exe_name =
                win::to_ansi(std::u16string_view(reinterpret_cast<const char16_t*>(pe.szExeFile)),
                             link::kProgramTextSize - 1);
            table.records.push_back(std::move(r));
        }
    }
    EnumWindows(add_window, reinterpret_cast<LPARAM>(&table));
    size_t n = link::encode_program_list(table.records, s.scratch);
    if (n) s.write(s.scratch.data(), n);
}

void on_sysinfo(Session& s) {
    link::SysInfoReply r;
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GetVersionExW(&v);
#pragma GCC diagnostic pop
    r.os_major = v.dwMajorVersion;
    r.os_minor = v.dwMinorVersion;
    r.os_build = v.dwBuildNumber;
    r.platform = uint8_t(v.dwPlatformId);
    MEMORYSTATUSEX m{};
    m.dwLength = sizeof m;
    GlobalMemoryStatusEx(&m);
    auto clamp32 = [](DWORDLONG x) { return x > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(x); };
    r.total_physical = clamp32(m.ullTotalPhys);
    r.available_physical = clamp32(m.ullAvailPhys);
    r.memory_load = uint8_t(m.dwMemoryLoad);
    StoreFigures f = store_figures();
    r.store_page_size = f.page_size;
    r.store_pages = f.storage_pages;
    r.object_store_size = f.store_size;
    r.object_store_free = f.store_free;
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    r.processor_type = si.dwProcessorType;
    r.processors = uint8_t(si.dwNumberOfProcessors);
    uint8_t out[link::kSysInfoReplySize];
    size_t n = link::encode(r, out);
    if (n) s.write(out, n);
}

} // namespace orv::server
