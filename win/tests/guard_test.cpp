// The entry-point guards: an exception thrown inside a window procedure, a dialog procedure or a
// thread function is stopped there, counted, and the caller sees the safe value.
#include "win/guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orv::win {
namespace {

constexpr UINT kThrowStd = WM_APP + 1;
constexpr UINT kThrowOther = WM_APP + 2;
constexpr UINT kAnswer = WM_APP + 3;

LRESULT throwing_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kThrowStd) throw std::runtime_error("bad message");
    if (msg == kThrowOther) throw 42;
    if (msg == kAnswer) return 1234;
    return DefWindowProcW(w, msg, wp, lp);
}

INT_PTR throwing_dialog(HWND, UINT msg, WPARAM, LPARAM) {
    if (msg == kThrowStd) throw std::length_error("too long");
    return TRUE;
}

DWORD throwing_thread(void* arg) {
    if (arg) throw std::runtime_error("thread failed");
    return 7;
}

TEST(Guard, WindowProcedureStopsExceptions) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = guarded_window_proc<throwing_proc>;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"OrvGuardTest";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND w = CreateWindowW(L"OrvGuardTest", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                           wc.hInstance, nullptr);
    ASSERT_NE(w, nullptr);
    const uint32_t before = stopped_exceptions();
    EXPECT_EQ(SendMessageW(w, kAnswer, 0, 0), 1234);
    EXPECT_EQ(SendMessageW(w, kThrowStd, 0, 0), 0);
    EXPECT_EQ(SendMessageW(w, kThrowOther, 0, 0), 0);
    EXPECT_EQ(stopped_exceptions(), before + 2);
    EXPECT_EQ(SendMessageW(w, kAnswer, 0, 0), 1234); // the window goes on working
    DestroyWindow(w);
    UnregisterClassW(L"OrvGuardTest", wc.hInstance);
}

TEST(Guard, DialogProcedureAnswersFalse) {
    const uint32_t before = stopped_exceptions();
    EXPECT_EQ(guarded_dialog_proc<throwing_dialog>(nullptr, kThrowStd, 0, 0), FALSE);
    EXPECT_EQ(guarded_dialog_proc<throwing_dialog>(nullptr, WM_INITDIALOG, 0, 0), TRUE);
    EXPECT_EQ(stopped_exceptions(), before + 1);
}

TEST(Guard, ThreadEndsWithTheFailureCode) {
    int flag = 1;
    for (void* arg : {static_cast<void*>(nullptr), static_cast<void*>(&flag)}) {
        HANDLE t = CreateThread(nullptr, 0, guarded_thread<throwing_thread>, arg, 0, nullptr);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(t, &code);
        EXPECT_EQ(code, arg ? kThreadFailed : 7u);
        CloseHandle(t);
    }
}

TEST(Guard, NoThrowReturnsResultOrFallback) {
    EXPECT_EQ(no_throw("test", -1, [] { return 5; }), 5);
    EXPECT_EQ(no_throw("test", -1, []() -> int { throw std::bad_alloc(); }), -1);
    bool ran = false;
    no_throw("test", [&] {
        ran = true;
        throw "text";
    });
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace orv::win
