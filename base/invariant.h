// Invariant checks that stay on in release builds. ORV_INVARIANT(condition) states something the
// code relies on and that no input can make false (an index inside its table, a state the caller
// guarantees); when it is false the program is already wrong, so it reports the failed condition
// with its file and line and stops at once rather than go on with corrupt state. NDEBUG does not
// turn it off; it costs one well-predicted branch.
//
// Not for outside input: a length, a count or a record from the link or a file is checked and
// refused with a status, as every parser does. An invariant is for our own mistakes.
//
// Reporting: the message goes to stderr and to the reporter installed with
// set_failure_reporter() (the Win32 programs install one that writes to the debugger output,
// see win/guard.h). Stopping: abort() on POSIX systems; on Windows a trap instruction, which
// ends the process through the system's crash handling without the C runtime's message box
// (a box would leave a device server with nobody to close it hanging).
//
// Thread use: any thread. Portable: includes no Windows header.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orv {

using FailureReporter = void (*)(const char* message);

namespace detail {
inline std::atomic<FailureReporter> g_failure_reporter{nullptr};

#if defined(_WIN32)
[[noreturn]] inline void stop_now() noexcept {
    __builtin_trap();
}
#else
[[noreturn]] inline void stop_now() noexcept {
    std::abort();
}
#endif
} // namespace detail

// Installs the reporter that also receives failure messages; returns the previous one.
inline FailureReporter set_failure_reporter(FailureReporter r) noexcept {
    return detail::g_failure_reporter.exchange(r);
}

// Reports the message (stderr and the installed reporter) without stopping.
inline void report_failure(const char* message) noexcept {
    std::fputs(message, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    if (FailureReporter r = detail::g_failure_reporter.load()) r(message);
}

[[noreturn]] inline void invariant_failed(const char* condition, const char* file,
                                          int line) noexcept {
    char message[512];
    std::snprintf(message, sizeof message, "invariant failed: %s (%s:%d)", condition, file, line);
    report_failure(message);
    detail::stop_now();
}

} // namespace orv

#define ORV_INVARIANT(condition)                                                                   \
    ((condition) ? static_cast<void>(0) : ::orv::invariant_failed(#condition, __FILE__, __LINE__))
