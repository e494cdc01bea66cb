// orv: a command-line client for Orvane devices. Parses the command line and runs one command;
// everything else lives in the portable files of this folder.
#include "cli/commands.h"
#include "cli/outcome.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    using namespace orv::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    const EnvLookup env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        return std::string(v);
    };
    Options o;
    std::string error;
    if (!parse_options(args, env, o, error)) {
        std::cerr << "orv: " << error << "\n";
        return kExitUsage;
    }
    return run_command(o, env, std::cout, std::cerr);
}
