// Explorer paths: going up, the path menus, captions and new folder names.
#include "viewer/explorer/explorer_paths.h"

#include <gtest/gtest.h>

namespace orv::explorer {
namespace {

TEST(ExplorerPaths, UpGoesThroughFolderRootAndTop) {
    struct Case {
        const char* from;
        int levels;
        const char* pc;
    } cases[] = {
        {"C:\\A\\B", 1, "C:\\A"},
        {"C:\\A\\B", 2, "C:\\"},
        {"C:\\A\\B", 3, ""},
        {"C:\\A\\B", 9, ""},
        {"C:\\A", 1, "C:\\"},
        {"C:\\", 1, ""},
        {"", 1, ""},
        {"C:\\A\\B", 0, "C:\\A\\B"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc_up(c.from, c.levels), c.pc) << c.from << " up " << c.levels;

    EXPECT_EQ(device_up("\\A\\B", 1), "\\A");
    EXPECT_EQ(device_up("\\A\\B", 2), "");
    EXPECT_EQ(device_up("\\A", 1), "");
    EXPECT_EQ(device_up("", 1), "");
}

TEST(ExplorerPaths, JoinAddsOneBackslash) {
    EXPECT_EQ(join_path("C:\\", "x.txt"), "C:\\x.txt");
    EXPECT_EQ(join_path("C:\\A", "x.txt"), "C:\\A\\x.txt");
    EXPECT_EQ(join_path("", "x.txt"), "\\x.txt"); // the device's root
    EXPECT_EQ(join_path("\\Windows", "x"), "\\Windows\\x");
}

std::vector<std::pair<std::string, int>> flat(const std::vector<PathMenuEntry>& m) {
    std::vector<std::pair<std::string, int>> out;
    for (const auto& e : m)
        out.emplace_back(e.text, e.levels_up);
    return out;
}

TEST(ExplorerPaths, PathMenusListEveryLevelWithTheCurrentOneMarked) {
    using V = std::vector<std::pair<std::string, int>>;
    EXPECT_EQ(flat(pc_path_menu("C:\\A\\B")),
              (V{{"My Computer", 3}, {"C:\\", 2}, {"  A", 1}, {"  * B", 0}}));
    EXPECT_EQ(flat(pc_path_menu("C:\\A\\B\\C")),
              (V{{"My Computer", 4}, {"C:\\", 3}, {"  A", 2}, {"    B", 1}, {"    * C", 0}}));
    EXPECT_EQ(flat(pc_path_menu("C:\\A")), (V{{"My Computer", 2}, {"C:\\", 1}, {"* A", 0}}));
    EXPECT_EQ(flat(pc_path_menu("D:\\")), (V{{"My Computer", 1}, {"* D:\\", 0}}));
    EXPECT_EQ(flat(pc_path_menu("")), (V{{"* My Computer", 0}}));
    EXPECT_EQ(flat(device_path_menu("\\ab")), (V{{"My Device", 1}, {"* ab", 0}}));
    EXPECT_EQ(flat(device_path_menu("\\a\\b")), (V{{"My Device", 2}, {"  a", 1}, {"  * b", 0}}));
    EXPECT_EQ(flat(device_path_menu("")), (V{{"* My Device", 0}}));
}

TEST(ExplorerPaths, CaptionsAndNames) {
    EXPECT_EQ(path_caption("", false), "My Computer");
    EXPECT_EQ(path_caption("", true), "My Device");
    EXPECT_EQ(path_caption("C:\\", false), "C:\\");
    EXPECT_EQ(path_caption("C:\\A\\Reports", false), "Reports");
    EXPECT_EQ(path_caption("\\Win", true), "Win");
    EXPECT_EQ(new_folder_name(0), "New Folder");
    EXPECT_EQ(new_folder_name(2), "New Folder(2)");
    for (const char* yes : {"a.exe", "SETUP.EXE", "x.ExE"})
        EXPECT_TRUE(is_program_name(yes)) << yes;
    for (const char* no : {"exe", "a.exe.txt", "a.ex", ""})
        EXPECT_FALSE(is_program_name(no)) << no;
}

} // namespace
} // namespace orv::explorer
