// Owner-only files by the permission bits, and the prompt through termios.
#include "web/private_file.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

namespace orv::web {

std::FILE* open_private(const std::string& path, const char* mode) {
    const mode_t old = ::umask(077);
    std::FILE* f = std::fopen(path.c_str(), mode);
    ::umask(old);
    if (f && ::fchmod(::fileno(f), 0600) != 0) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool owner_only(const std::string& path, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = "no file " + path;
        return false;
    }
    if (st.st_mode & 077) {
        why = path + " may be read by others (chmod 600 it)";
        return false;
    }
    return true;
}

std::string ask_hidden(const char* prompt) {
    const bool tty = ::isatty(0);
    termios old{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(0, &old);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(0, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (tty) {
        ::tcsetattr(0, TCSANOW, &old);
        std::cerr << "\n";
    }
    return line;
}

} // namespace orv::web
