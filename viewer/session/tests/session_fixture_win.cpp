// The session tests' fixture.
#include "viewer/session/tests/session_fixture_win.h"

namespace orv::session::test {

namespace {
// Gives each test a hidden window and slots connected to a fake device over loopback, then takes
// them down again. Sockets are started before connect_slot can open a link, and the window is
// handed to both link and session so that took_close can find the engine's message in its queue.
LRESULT CALLBACK quiet_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_CLOSE) return 0; // the tests look for the engine's messages themselves
    return DefWindowProcW(w, m, wp, lp);
}
} // namespace

void SessionTest::SetUp() {
    ASSERT_TRUE(start_sockets());
    WNDCLASSW wc{};
    wc.lpfnWndProc = quiet_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ORVSESSIONTEST";
    RegisterClassW(&wc);
    window = CreateWindowW(L"ORVSESSIONTEST", L"", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
}

void SessionTest::TearDown() {
    // Goes through every slot, used or not, stopping its session before freeing the bitmaps and
    // closing the link.
    for (uint32_t s = 0; s < kSlotCount; ++s) {
        stop_session(*program, s);
        free_frame_bitmaps(*program, s);
        program->links[s].close();
    }
    DestroyWindow(window);
}

uint32_t SessionTest::connect_slot(FakeDevice& device) {
    const uint16_t port = device.listen_loopback();
    auto slot = program->slots.reserve();
    EXPECT_TRUE(slot.has_value());
    Link& link = program->links[*slot];
    // The listening port is known only at run time, so it is set before the link opens and
    // connects.
    link.set_device_port(port);
    EXPECT_TRUE(link.open(client::LinkKind::wan, 0, ipv4(127, 0, 0, 1), program->activesync));
    EXPECT_TRUE(link.connect());
    link.set_counters(&program->slots.record(*slot).counters);
    link.set_window(window);
    program->sessions[*slot].window = window;
    return *slot;
}

bool SessionTest::took_close() {
    MSG m;
    // Equal lower and upper bounds leave other messages queued.
    return PeekMessageW(&m, window, orv::app::kMsgPeerGone, orv::app::kMsgPeerGone, PM_REMOVE) != 0;
}

} // namespace orv::session::test
