// File steps of a download on Windows (see local_file_ops.h): the C library's rename does not
// replace an existing file there, and its fopen has no exclusive mode.
#include "client/local_file_ops.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace orv::client {

std::FILE* create_new_file(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = _open_osfhandle(intptr_t(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        CloseHandle(h);
        DeleteFileA(path.c_str()); // ours: made just now
        return nullptr;
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
        _close(fd); // closes the handle too
        DeleteFileA(path.c_str());
    }
    return f;
}

bool replace_file(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace orv::client
