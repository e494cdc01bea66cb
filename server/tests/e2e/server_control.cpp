// Helpers that watch and drive the server's window and processes.
#include "server_control.h"

#include "client.h"

#include <tlhelp32.h>

namespace orv::e2e {
namespace {

const wchar_t* kKey = L"SOFTWARE\\NORVAX\\Orvane";

BOOL CALLBACK collect(HWND w, LPARAM p) {
    wchar_t cls[32] = {}, text[128] = {};
    GetClassNameW(w, cls, 32);
    if (_wcsicmp(cls, L"Static") != 0) return TRUE;
    GetWindowTextW(w, text, 128);
    reinterpret_cast<std::vector<std::wstring>*>(p)->push_back(text);
    return TRUE;
}

} // namespace

std::vector<std::wstring> status_lines() {
    std::vector<std::wstring> all;
    HWND w = FindWindowW(L"ORVSERVE", nullptr);
    if (!w) return all;
    EnumChildWindows(w, collect, LPARAM(&all));
    if (!all.empty()) all.erase(all.begin()); // the logo
    return all;
}

std::vector<DWORD> processes_named(const wchar_t* exe) {
    std::vector<DWORD> out;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
        if (_wcsicmp(pe.szExeFile, exe) == 0) out.push_back(pe.th32ProcessID);
    CloseHandle(snap);
    return out;
}

HWND find_dialog(const wchar_t* title, DWORD timeout_ms) {
    HWND found = nullptr;
    wait_until([&] { return (found = FindWindowW(L"#32770", title)) != nullptr; }, timeout_ms);
    return found;
}

HANDLE start_server_process(const char* exe_variable) {
    std::wstring exe = widen(env(exe_variable));
    std::wstring dir = exe.substr(0, exe.find_last_of(L'\\'));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring cl = L"orv_serve.exe";
    if (!CreateProcessW(exe.c_str(), cl.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                        &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

void kill_processes(const wchar_t* exe) {
    for (DWORD pid : processes_named(exe))
        if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            TerminateProcess(h, 0);
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
}

void set_reg_dword(const wchar_t* name, DWORD v) {
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
    RegCloseKey(k);
}

void set_reg_text(const wchar_t* name, const std::wstring& text) {
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * 2));
    RegCloseKey(k);
}

bool reg_value_exists(const wchar_t* name, DWORD* size) {
    DWORD n = 0;
    bool ok = RegGetValueW(HKEY_LOCAL_MACHINE, kKey, name, RRF_RT_ANY, nullptr, nullptr, &n) ==
              ERROR_SUCCESS;
    if (size) *size = n;
    return ok;
}

} // namespace orv::e2e
