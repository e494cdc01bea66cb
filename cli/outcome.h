// Exit codes of orv: the client core's failure classes (client/outcome.h), one code each, so a
// script can act on whether the link could not be made, the password was refused, the device
// said no, or the device stopped answering in time.
#pragma once

#include "client/outcome.h"

namespace orv::cli {

enum ExitCode : int {
    kExitOk = client::kNoFailure,
    kExitLocal = client::kLocalFailure,
    kExitUsage = client::kUsageFailure,
    kExitConnection = client::kConnectionFailure,
    kExitPassword = client::kPasswordFailure,
    kExitDevice = client::kDeviceFailure,
    kExitTimeout = client::kTimeoutFailure,
};

using client::fail;
using client::Failure;

} // namespace orv::cli
