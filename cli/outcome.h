// Exit codes of orv and the one error a command ends with.
//
// Every failure is classified once, where it is found, into the code a script can act on:
// whether the link could not be made, the password was refused, the device said no, or the
// device stopped answering in time. The message is the single line orv prints on stderr.
#pragma once

#include <string>

namespace orv::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitLocal = 1,      // a local file could not be read or written
    kExitUsage = 2,      // the command line is wrong
    kExitConnection = 3, // the link could not be opened, or broke
    kExitPassword = 4,   // the device refused the password, or none was given
    kExitDevice = 5,     // the device answered with a failure or a reply it may not send
    kExitTimeout = 6,    // the device did not answer in time, or a wait ran out
};

struct Failure {
    int code = kExitOk;
    std::string message;
    explicit operator bool() const { return code != kExitOk; }
};

inline Failure fail(int code, std::string message) {
    return Failure{code, std::move(message)};
}

} // namespace orv::cli
