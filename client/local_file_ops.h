// The two file-system steps of a download that the C library does not offer alike on every
// platform: creating a file that must not exist yet (so a temporary name never takes over a file
// that is there), and moving a finished file over its target in one step (so the target is
// either the old file or the whole new one, never a part). One implementation per platform
// (local_file_ops_posix.cpp, local_file_ops_win.cpp); paths are the C library's narrow paths
// (ANSI on Windows, as the panes hold them). Any thread may call them.
#pragma once

#include <cstdio>
#include <string>

namespace orv::client {

// A new file opened for binary writing; null when `path` exists already or cannot be created.
std::FILE* create_new_file(const std::string& path);

// Moves the closed file `from` to `to`, replacing a file there; false (and `to` as it was) on
// failure, for example when `to` is a folder or read-only.
bool replace_file(const std::string& from, const std::string& to);

} // namespace orv::client
