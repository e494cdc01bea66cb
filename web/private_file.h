// Files that only their owner may read (the users, tokens and devices files, the console's TLS
// key), and the password prompt that does not echo. Platform files: private_file_posix.cpp,
// private_file_win.cpp.
//
// "Readable only by its owner": on POSIX no permission bit for the group or others (mode 0600 or
// stricter); on Windows the file's access list (DACL) lets nobody read it but the file's owner,
// the local system and the Administrators group (who may take any file anyway). A file with no
// access list at all is open to everyone and fails the rule.
#pragma once

#include <cstdio>
#include <string>

namespace orv::web {

// Opens `path` with the fopen `mode` ("a", "w"), created readable only by its owner, and made so
// when it existed already. Null when it cannot be opened or restricted.
std::FILE* open_private(const std::string& path, const char* mode);

// True when `path` is readable only by its owner; otherwise false with the reason in `why`.
bool owner_only(const std::string& path, std::string& why);

// A line from the terminal without echo (the prompt on standard error), or from standard input
// when that is not a terminal. The line's end is not kept.
std::string ask_hidden(const char* prompt);

} // namespace orv::web
