// Shared set-up of the session's Win32 tests: the program state, a window that collects the
// engine's messages, and a slot connected to a fake device over loopback TCP.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "viewer/session/session_rules.h"
#include "viewer/session/session_win.h"
#include "viewer/session/tests/fake_device_win.h"

namespace orv::session::test {

// Waits up to ms for cond(), pumping this thread's messages.
template <class F> bool wait_for(F cond, DWORD ms = 10000) {
    for (DWORD waited = 0; waited < ms; waited += 5) {
        if (cond()) return true;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE) && m.message != WM_CLOSE) {
            PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
    return cond();
}

// Waits for `message` to `window` and takes it. wait_for's pump dispatches whatever is queued, so
// a message that arrives between two of its checks would be taken by the pump and never seen by
// a condition that peeks for it; here nothing else is taken.
inline bool wait_message(HWND window, UINT message, MSG& out, DWORD ms = 10000) {
    for (DWORD waited = 0; waited < ms; waited += 5) {
        if (PeekMessageW(&out, window, message, message, PM_REMOVE)) return true;
        Sleep(5);
    }
    return PeekMessageW(&out, window, message, message, PM_REMOVE) != 0;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Reserves a slot, connects it to `device` (listening on loopback) as a WAN link.
    uint32_t connect_slot(FakeDevice& device);
    // True (and removed) when the engine told the test window that the device is gone.
    bool took_close();

    std::unique_ptr<SessionProgram> program = std::make_unique<SessionProgram>();
    HWND window = nullptr;
};

} // namespace orv::session::test
