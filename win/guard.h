// Entry points that cannot let an exception escape. Windows calls window and dialog procedures
// and thread functions from C code; an exception unwinding into it ends the process at best and
// corrupts the system's state at worst. Every such entry point goes through one of these
// wrappers: it catches everything, reports it (where, and what() when there is one) and returns
// a safe value instead.
//
//   no_throw("where", fallback, f)   runs f() and returns its result, or fallback
//   no_throw("where", f)             the same for a function without a result
//   guarded_window_proc<proc>        a WNDPROC around proc; 0 when proc threw
//   guarded_dialog_proc<proc>        a DLGPROC around proc; FALSE when proc threw
//   guarded_thread<fn>               a CreateThread entry around DWORD fn(void*);
//                                    kThreadFailed when fn threw
//   guarded_thread_ex<fn>            the same for _beginthreadex (unsigned __stdcall)
//
// A stopped exception means a bug: it is reported through orv::report_failure() (stderr and the
// installed reporter, base/invariant.h), counted (stopped_exceptions(), for tests), and the
// program goes on. install_debugger_reporter() makes the reports, and the invariant failures,
// also reach the debugger output (OutputDebugString); programs call it first thing.
//
// Thread use: any thread; the count is atomic.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <utility>

namespace orv::win {

// The exit code of a guarded thread whose function threw.
inline constexpr DWORD kThreadFailed = 0xE0000001;

// Reports an exception stopped at `where` (what: its what(), or a fixed text).
void report_stopped_exception(const char* where, const char* what) noexcept;
// Exceptions stopped by the wrappers since the program started.
uint32_t stopped_exceptions() noexcept;
// Sends failure reports (invariants, stopped exceptions) to OutputDebugString too.
void install_debugger_reporter() noexcept;

template <class R, class F> R no_throw(const char* where, R fallback, F&& f) noexcept {
    try {
        return std::forward<F>(f)();
    } catch (const std::exception& e) {
        report_stopped_exception(where, e.what());
    } catch (...) {
        report_stopped_exception(where, "an exception of unknown type");
    }
    return fallback;
}

template <class F> void no_throw(const char* where, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        report_stopped_exception(where, e.what());
    } catch (...) {
        report_stopped_exception(where, "an exception of unknown type");
    }
}

template <LRESULT (*Proc)(HWND, UINT, WPARAM, LPARAM)>
LRESULT CALLBACK guarded_window_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return no_throw("window procedure", LRESULT(0), [&] { return Proc(w, msg, wp, lp); });
}

template <INT_PTR (*Proc)(HWND, UINT, WPARAM, LPARAM)>
INT_PTR CALLBACK guarded_dialog_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) noexcept {
    return no_throw("dialog procedure", INT_PTR(FALSE), [&] { return Proc(w, msg, wp, lp); });
}

template <DWORD (*Fn)(void*)> DWORD WINAPI guarded_thread(void* arg) noexcept {
    return no_throw("thread", kThreadFailed, [&] { return Fn(arg); });
}

template <unsigned (*Fn)(void*)> unsigned __stdcall guarded_thread_ex(void* arg) noexcept {
    return no_throw("thread", unsigned(kThreadFailed), [&] { return Fn(arg); });
}

} // namespace orv::win
