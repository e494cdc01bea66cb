// Script directory files, result log lines and the playback wait over Win32 (see
// script_files_win.h).
#include "viewer/scripts/script_files_win.h"

#include "win/handle.h"
#include "win/text.h"

#include <algorithm>

namespace orv::scripts {
namespace {

constexpr DWORD kWaitStepMs = 10; // how soon a stop or close ends a wait

bool write_all(HANDLE h, const void* data, size_t size) {
    DWORD written = 0;
    return size <= MAXDWORD && WriteFile(h, data, DWORD(size), &written, nullptr) &&
           written == size;
}

} // namespace

ScriptDirectoryFiles::ScriptDirectoryFiles(std::wstring script_dir, std::wstring legacy_store)
    : dir_(std::move(script_dir)), legacy_(std::move(legacy_store)) {}

std::wstring ScriptDirectoryFiles::path_of(const std::string& name) const {
    return dir_ + L"\\" + win::to_wide(name);
}

std::optional<std::vector<uint8_t>> ScriptDirectoryFiles::read_legacy_store(size_t max_bytes) {
    if (GetFileAttributesW(legacy_.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    // A store too long to be valid is read in part; its count then decides.
    win::Handle h(CreateFileW(legacy_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::vector<uint8_t> bytes(max_bytes);
    DWORD got = 0;
    // A store that exists but cannot be read stays for the next start rather than being lost.
    if (!h || !ReadFile(h.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr))
        return std::nullopt;
    bytes.resize(got);
    return bytes;
}

bool ScriptDirectoryFiles::delete_legacy_store() {
    return DeleteFileW(legacy_.c_str()) != 0;
}

std::vector<std::string> ScriptDirectoryFiles::list_scenario_files() {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd;
    win::FindHandle find(FindFirstFileW((dir_ + L"\\*.bin").c_str(), &fd));
    if (!find) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(win::to_ansi(std::wstring_view(fd.cFileName)));
    } while (FindNextFileW(find.get(), &fd));
    return names;
}

std::optional<std::vector<uint8_t>> ScriptDirectoryFiles::read(const std::string& name,
                                                               size_t max_bytes) {
    return read_whole_file(path_of(name), max_bytes);
}

bool ScriptDirectoryFiles::write(const std::string& name, std::span<const uint8_t> bytes) {
    win::Handle h(CreateFileW(path_of(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return h && write_all(h.get(), bytes.data(), bytes.size());
}

bool ScriptDirectoryFiles::remove(const std::string& name) {
    return DeleteFileW(path_of(name).c_str()) != 0;
}

std::optional<std::vector<uint8_t>> read_whole_file(const std::wstring& path, size_t max_bytes) {
    win::Handle h(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!h || !GetFileSizeEx(h.get(), &size) || size.QuadPart < 0 ||
        uint64_t(size.QuadPart) > max_bytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(size_t(size.QuadPart));
    DWORD got = 0;
    if (!bytes.empty() && (!ReadFile(h.get(), bytes.data(), DWORD(bytes.size()), &got, nullptr) ||
                           got != bytes.size()))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> read_script_file(const std::wstring& script_dir,
                                            const std::string& file_name) {
    auto bytes = read_whole_file(script_dir + L"\\" + win::to_wide(file_name), kMaxScriptFileBytes);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

void append_log_line(const std::string& path, std::string_view line) {
    win::Handle h(CreateFileW(win::to_wide(path).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h) write_all(h.get(), line.data(), line.size());
}

LocalTime local_time_now() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

bool wait_while(const std::function<bool()>& go_on, uint64_t ms) {
    const ULONGLONG end = GetTickCount64() + ms;
    for (;;) {
        if (!go_on()) return false;
        const ULONGLONG now = GetTickCount64();
        if (now >= end) return true;
        Sleep(DWORD(std::min<ULONGLONG>(end - now, kWaitStepMs)));
    }
}

bool wait_while_playing(uint64_t ms, const std::atomic<uint32_t>& alive,
                        const std::atomic<uint32_t>& mode, uint32_t stopped_mode) {
    return wait_while([&] { return alive.load() != 0 && mode.load() != stopped_mode; }, ms);
}

} // namespace orv::scripts
