/*
 * Sets mode 0644, so everyone may read, and returns false if chmod fails.
 */
#include "web/tests/open_to_others.h"

#include <sys/stat.h>

namespace orv::web {

bool open_to_others(const std::string& path) {
    return ::chmod(path.c_str(), 0644) == 0;
}

} // namespace orv::web
