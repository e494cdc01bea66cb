// The command-name table and its two lookups.
#include "link/commands.h"

#include <array>

namespace orv::link {
namespace {

// clang-format off
constexpr std::array<std::string_view, kCommandNameCount> kNames = {
    /* 0x50 */ "HELLO",       "RESYNC",       "GETFRAME",    "GETFRAME4",    "MOUSEDOWN",
    /* 0x55 */ "MOUSEUP",     "KEYDOWN",      "KEYUP",       "MOUSEMOVE",    "LAUNCH",
    /* 0x5A */ "",            "DOUBLECLICK",  "GETDEVINFO",  "GETPALETTE",   "RMOUSEDOWN",
    /* 0x5F */ "RMOUSEUP",    "RDOUBLECLICK", "SLEEP",       "GETALTFRAME",  "GETALTFRAME",
    /* 0x64 */ "PASTE",       "PING",         "INPUTBATCH",  "GETDIR",       "OPENREAD",
    /* 0x69 */ "OPENWRITE",   "CLOSEFILE",    "READBLOCK",   "WRITEBLOCK",   "DELETEFILE",
    /* 0x6E */ "RENAME",      "SYSINFO",      "ACTIVATE",    "COPY",         "LOGIN",
    /* 0x73 */ "",            "RESET",        "SUSPEND",     "GETPROCESSES", "KILLPROCESS",
    /* 0x78 */ "GETPROGRAMS", "SETTAG",       "DISCONNECT",  "SHELLOPEN",    "NEWFOLDER",
};
// clang-format on

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

} // namespace

std::span<const std::string_view> command_name_table() {
    return kNames;
}

std::string_view command_name(uint32_t code) {
    if (code < kFirstCommand || code - kFirstCommand >= kNames.size()) return {};
    return kNames[code - kFirstCommand];
}

uint8_t command_code(std::string_view name) {
    if (name.empty()) return 0;
    for (size_t k = 0; k < kNames.size(); ++k)
        if (same_name(kNames[k], name)) return uint8_t(kFirstCommand + k);
    return 0;
}

} // namespace orv::link
