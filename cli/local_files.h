// The small local files orv reads before it connects: the password file and scripts. Portable.
#pragma once

#include <cstddef>
#include <string>

namespace orv::cli {

// Reads a file of at most `limit` bytes into `out`; false when it cannot be read or is longer.
// Never reads more than limit + 1 bytes, whatever the file (/dev/zero, a pipe).
bool read_small_file(const std::string& path, size_t limit, std::string& out);

} // namespace orv::cli
