// The explorer's paths without any window: joining a folder and a name, going up levels on the
// PC side (folder, drive root, My Computer) and on the device side (folder, root), the entries
// of the path menus, the candidate names of "New Folder", and the limits a folder copy keeps.
//
// PC paths: "" is My Computer (the drive list), "C:\" a drive root, any other folder has no
// trailing backslash. Device paths: "" is the device's root, any other folder starts with a
// backslash and has none at its end. Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::explorer {

// A folder copy is refused beyond these, before anything is created or sent.
inline constexpr size_t kMaxPaneItems = 2000; // entries of one folder
inline constexpr int kMaxTreeDepth = 10;      // folder levels below the copied folder
inline constexpr size_t kMaxPcPath = 255;     // characters of a PC path

// The folder, a backslash unless the folder already ends with one, and the name.
std::string join_path(std::string_view folder, std::string_view name);

// One level up. PC: C:\A\B -> C:\A -> C:\ -> "" (and "" stays); device: \A\B -> \A -> "".
std::string pc_parent(std::string_view path);
std::string device_parent(std::string_view path);
// `levels` steps of the above.
std::string pc_up(std::string_view path, int levels);
std::string device_up(std::string_view path, int levels);

// A drive item's root for drive number 0 (A) to 25 (Z): "A:\".
std::string drive_root(int drive);

// The path menu, top entry first: "My Computer" (or "My Device"), the drive root on the PC, then
// one entry per folder level indented two spaces a level. The current level carries "* " in
// place of its last two indent characters (in front of "My Computer"/"My Device" at the top,
// and "* C:\" at a drive root). `levels_up` is how far above the current folder the entry is.
struct PathMenuEntry {
    std::string text;
    int levels_up = 0;
};
std::vector<PathMenuEntry> pc_path_menu(std::string_view path);
std::vector<PathMenuEntry> device_path_menu(std::string_view path);

// The path button's caption: "My Computer"/"My Device" for the empty path, a drive root as it is,
// otherwise the last component.
std::string path_caption(std::string_view path, bool device);

// The n-th candidate of a new folder's name: "New Folder", then "New Folder(1)", "New Folder(2)"...
std::string new_folder_name(int n);

// Whether the name ends with ".EXE" in any letter case (the "Run..." entry is offered for it).
bool is_program_name(std::string_view name);

} // namespace orv::explorer
