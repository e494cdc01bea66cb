// The script directory's files, the result log and the playback wait under Win32.
#include "viewer/scripts/script_files_win.h"

#include "win/text.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace orv::scripts {
namespace {

struct TempDir {
    std::wstring path;
    TempDir() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        path = std::wstring(base) + L"orv_scripts_" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~TempDir() {
        WIN32_FIND_DATAW fd;
        HANDLE f = FindFirstFileW((path + L"\\*").c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((path + L"\\" + fd.cFileName).c_str());
            while (FindNextFileW(f, &fd));
            FindClose(f);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::string ansi(const wchar_t* name) const { return win::to_ansi(path + L"\\" + name); }
};

TEST(ScriptFilesWin, ScenariosSaveLoadAndTheLegacyStoreConverts) {
    TempDir dir;
    CreateDirectoryW((dir.path + L"\\folder.bin").c_str(), nullptr);
    const std::wstring legacy = dir.path + L"\\scripts.old";
    ScenarioRecord s;
    s.name = "Daily";
    s.script_count = 1;
    s.scripts[0].file_name = "a.txt";
    std::vector<uint8_t> store(4 + kScenarioRecordSize);
    store[0] = 1;
    encode_scenario(s, std::span(store).subspan(4));
    HANDLE h = CreateFileW(legacy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, store.data(), DWORD(store.size()), &n, nullptr);
    CloseHandle(h);

    ScriptDirectoryFiles files(dir.path, legacy);
    ScenarioTable t = load_scenarios(files);
    ASSERT_EQ(t.scenarios.size(), 1u);
    EXPECT_EQ(GetFileAttributesW(legacy.c_str()), INVALID_FILE_ATTRIBUTES);
    auto bytes = read_whole_file(dir.path + L"\\Daily.bin", 4096);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kScenarioFileSize);

    t.scenarios[0].name = "Nightly";
    ASSERT_TRUE(save_after_rename(t, "Daily", files));
    ScenarioTable back = load_scenarios(files); // the folder named *.bin is not a file
    ASSERT_EQ(back.scenarios.size(), 1u);
    EXPECT_EQ(back.scenarios[0].name, "Nightly");
    EXPECT_FALSE(read_whole_file(dir.path + L"\\Daily.bin", 4096));
    EXPECT_FALSE(read_whole_file(dir.path + L"\\Nightly.bin", 100)); // longer than allowed
}

TEST(ScriptFilesWin, ScriptsAndLogLines) {
    TempDir dir;
    const std::string log = dir.ansi(L"run.log");
    append_log_line(log, "one\r\n");
    append_log_line(log, "two\r\n");
    auto text = read_script_file(dir.path, "run.log");
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "one\r\ntwo\r\n");
    EXPECT_FALSE(read_script_file(dir.path, "missing.txt"));
    append_log_line(dir.ansi(L"no\\such\\folder.log"), "lost\r\n"); // silently lost
    const LocalTime now = local_time_now();
    EXPECT_GE(now.year, 2000);
}

TEST(ScriptFilesWin, WaitEndsOnStopOrClose) {
    std::atomic<uint32_t> alive{1}, mode{40010};
    EXPECT_TRUE(wait_while_playing(0, alive, mode, 40011));
    mode = 40011;
    EXPECT_FALSE(wait_while_playing(3600000, alive, mode, 40011));
    mode = 40010;
    alive = 0;
    EXPECT_FALSE(wait_while_playing(3600000, alive, mode, 40011));
}

} // namespace
} // namespace orv::scripts
