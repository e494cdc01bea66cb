// Reporting of stopped exceptions (see guard.h).
#include "win/guard.h"

#include <atomic>
#include <cstdio>

#include "base/invariant.h"

namespace orv::win {

namespace {

// Counts each stopped exception atomically and passes a formatted message to report_failure, which
// to_debugger can receive once it is installed as the failure reporter.
std::atomic<uint32_t> g_stopped{0};

void to_debugger(const char* message) {
    OutputDebugStringA(message);
    OutputDebugStringA("\n");
}

} // namespace

void report_stopped_exception(const char* where, const char* what) noexcept {
    g_stopped.fetch_add(1);
    char message[512];
    // A fixed stack buffer avoids allocating here; snprintf cuts longer text to 511 characters.
    std::snprintf(message, sizeof message, "exception stopped in %s: %s", where, what);
    report_failure(message);
}

uint32_t stopped_exceptions() noexcept {
    return g_stopped.load();
}

void install_debugger_reporter() noexcept {
    set_failure_reporter(&to_debugger);
}

} // namespace orv::win
