#include "viewer/explorer/progress_text.h"

#include <cinttypes>
#include <cstdio>

namespace orv::explorer {

std::string readable_size(uint64_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    else if (bytes < (uint64_t(1) << 20))
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024.0);
    else if (bytes < (uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1048576.0);
    else
        std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1073741824.0);
    return text;
}

std::string readable_progress(const client::ProgressView& v) {
    const bool whole = v.total_shown;
    std::string line = readable_size(whole ? v.bytes_done : v.file_bytes) + " of " +
                       readable_size(whole ? v.total_bytes : v.file_size);
    if (v.rate == 0) return line + ", estimating";
    char left[48];
    std::snprintf(left, sizeof left, ", about %" PRIu64 ":%02u left", v.minutes,
                  unsigned(v.seconds));
    return line + " at " + readable_size(v.rate) + "/s" + left;
}

} // namespace orv::explorer
