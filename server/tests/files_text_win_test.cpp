// Folder-tree deletion (names starting with a dot, junctions) and the link's text conversion of
// long texts, under Wine.
#include "server/session_win.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <fstream>
#include <string>

namespace orv::server {
namespace {

std::wstring scratch_folder(const wchar_t* name) {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    return std::wstring(tmp) + name;
}

void make_file(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, "x", 1, &done, nullptr);
    CloseHandle(h);
}

bool exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(DeleteTree, NamesStartingWithADotAreDeletedToo) {
    std::wstring root = scratch_folder(L"orv_tree_dots");
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW((root + L"\\.config").c_str(), nullptr);
    make_file(root + L"\\.hidden");
    make_file(root + L"\\.config\\.profile");
    make_file(root + L"\\plain.txt");
    EXPECT_TRUE(delete_tree(root));
    EXPECT_FALSE(exists(root));
}

// A junction inside the tree is removed; the folder it points at keeps its files.
TEST(DeleteTree, JunctionsAreRemovedWithoutEnteringThem) {
    std::wstring root = scratch_folder(L"orv_tree_links"), outside = scratch_folder(L"orv_kept");
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(outside.c_str(), nullptr);
    make_file(outside + L"\\precious.txt");
    std::wstring link = root + L"\\link";
    bool made = CreateSymbolicLinkW(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
                (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    if (!made) {
        RemoveDirectoryW(link.c_str());
        RemoveDirectoryW(root.c_str());
        DeleteFileW((outside + L"\\precious.txt").c_str());
        RemoveDirectoryW(outside.c_str());
        GTEST_SKIP() << "this system makes no folder links";
    }
    EXPECT_TRUE(delete_tree(root));
    EXPECT_FALSE(exists(root));
    EXPECT_TRUE(exists(outside + L"\\precious.txt"));
    DeleteFileW((outside + L"\\precious.txt").c_str());
    RemoveDirectoryW(outside.c_str());
}

// A device clipboard of megabytes is cut to the link's buffer with a bounded amount of work.
TEST(TextConversion, LongTextIsCutOnceAtAWholeCharacter) {
    std::u16string big(4'000'000, u'a');
    EXPECT_EQ(win::to_ansi(big, 100), std::string(100, 'a'));
    std::u16string pairs;
    for (int i = 0; i < 1'000'000; ++i)
        pairs += u"b\xD83D\xDE00"; // a letter and a character outside the basic plane
    std::string cut = win::to_ansi(pairs, 1001);
    EXPECT_LE(cut.size(), 1001u);
    EXPECT_GE(cut.size(), 990u);
    EXPECT_EQ(cut[0], 'b');
    EXPECT_EQ(win::to_ansi(u"short", 100), "short");
    EXPECT_EQ(win::to_ansi(u"", 100), "");
}

} // namespace
} // namespace orv::server
