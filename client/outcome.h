// The one failure a client exchange ends with, classified once where it is found: the link could
// not be made or broke, the password was refused, the device said no or sent what it may not,
// the device did not answer in time, a local file failed, or the caller's own input was wrong.
// The message is one line for the user. `orv` uses the classes as its exit codes.
#pragma once

#include <string>

namespace orv::client {

enum FailureClass : int {
    kNoFailure = 0,
    kLocalFailure = 1,      // a local file could not be read or written
    kUsageFailure = 2,      // the caller's input is wrong (a text the device cannot hold, ...)
    kConnectionFailure = 3, // the link could not be opened, or broke
    kPasswordFailure = 4,   // the device refused the password, or none was given
    kDeviceFailure = 5,     // the device answered with a failure or a reply it may not send
    kTimeoutFailure = 6,    // the device did not answer in time, or a wait ran out
};

struct Failure {
    int code = kNoFailure;
    std::string message;
    explicit operator bool() const { return code != kNoFailure; }
};

inline Failure fail(int code, std::string message) {
    return Failure{code, std::move(message)};
}

} // namespace orv::client
