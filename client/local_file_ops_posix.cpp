// File steps of a download on POSIX systems (see local_file_ops.h).
#include "client/local_file_ops.h"

#include <fcntl.h>
#include <unistd.h>

namespace orv::client {

std::FILE* create_new_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(path.c_str()); // ours: made just now
    }
    return f;
}

bool replace_file(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0; // atomic, and replaces a file there
}

} // namespace orv::client
