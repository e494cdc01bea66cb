// Bounded reads of small local files (see local_files.h).
#include "cli/local_files.h"

#include <algorithm>
#include <fstream>

namespace orv::cli {

bool read_small_file(const std::string& path, size_t limit, std::string& out) {
    out.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // One byte past the limit tells a file too long; nothing beyond it is read, so an endless
    // source (a device file, a pipe) costs no more than the limit.
    char buf[4096];
    while (out.size() <= limit) {
        const size_t want = std::min(sizeof buf, limit + 1 - out.size());
        in.read(buf, std::streamsize(want));
        out.append(buf, size_t(in.gcount()));
        if (size_t(in.gcount()) < want) break;
    }
    return !in.bad() && out.size() <= limit;
}

} // namespace orv::cli
