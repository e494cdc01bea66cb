// The commands of orv over a parsed command line: connect, handshake, carry out one command,
// print its result, and return the exit code. Output goes to the streams given, so the whole
// flow runs the same in the program and under a test.
#pragma once

#include "cli/options.h"

#include <iosfwd>

namespace orv::cli {

int run_command(const Options& o, const EnvLookup& env, std::ostream& out, std::ostream& err);

} // namespace orv::cli
