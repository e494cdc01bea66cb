// The viewer's session engine against the real orv_serve for the screens and links beyond the
// plain LAN stream (run_viewer_e2e.sh picks the test of its scenario with GTEST_FILTER):
//   sixteen    16-colour mode of a 16-bit display: the 4-bit bitmap holds the IRGB index of every
//              display pixel while the display animates;
//   alternate  the flip state: the alternate bitmap shows what the device's alternate capture
//              reads in GDI mode, the first bytes of its screen copy at 200-byte rows;
//   com, usb   the serial link kinds over a pty pair: the frame bitmap equals the display.
// The truth is always an X GetImage of the device display, never the server's own code path.
#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "viewer/session/tests/e2e/e2e_support_win.h"

using namespace orv::session;
using namespace orv::session::e2e;

namespace {

class Screens : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(start_sockets());
        sink = create_sink();
        ASSERT_NE(sink, nullptr);
    }
    void TearDown() override {
        session.reset();
        if (animator) DestroyWindow(animator);
        DestroyWindow(sink);
    }
    // Connects a session over `kind`; the window flags are set before the handshake.
    void connect(orv::client::LinkKind kind, uint32_t port, bool sixteen) {
        session = std::make_unique<DeviceSession>(*program, sink);
        session->window().sixteen_colour = sixteen;
        ASSERT_TRUE(session->connect(kind, port)) << "no handshake with the device";
        ASSERT_TRUE(session->start());
    }
    // Waits until `differ()` reports no mismatch; the last count (nullopt: no X grab).
    template <class F> std::optional<size_t> converge(F differ) {
        std::optional<size_t> last;
        wait_for([&] {
            last = differ();
            return last && *last == 0;
        });
        return last;
    }

    std::unique_ptr<SessionProgram> program = std::make_unique<SessionProgram>();
    std::unique_ptr<DeviceSession> session;
    HWND sink = nullptr, animator = nullptr;
};

// Mismatches between the main 16-bit bitmap and a fresh grab of the display.
std::optional<size_t> main_vs_display(DeviceSession& s, std::optional<Grab>* keep = nullptr) {
    auto g = grab_display();
    if (!g) return std::nullopt;
    const orv::client::ConnectionRecord& r = s.record();
    if (g->bpp != 16 || g->width != r.width || g->height != r.height)
        return size_t(g->width) * g->height;
    size_t differ = count_mismatches(s.window(), Shown::main, int(r.width), int(r.height), 16,
                                     [&](int x, int y) { return grab_pixel16(*g, x, y); });
    if (keep) *keep = std::move(g);
    return differ;
}

TEST_F(Screens, SixteenColourBitmapHoldsTheIrgbIndicesOfTheDisplay) {
    animator = create_animator(120, 90, 360, 180);
    pump();
    connect(orv::client::LinkKind::lan, 0, true);
    const orv::client::ConnectionRecord& r = session->record();
    ASSERT_EQ(r.bpp, 16u);
    EXPECT_EQ(session->window().sixteen_colour.load(), 1u) << "a 16-bit device keeps the mode";
    for (int step = 0; step < 4; ++step) {
        show_step(animator, step);
        auto differ = converge([&]() -> std::optional<size_t> {
            auto g = grab_display();
            if (!g) return std::nullopt;
            return count_mismatches(
                session->window(), Shown::sixteen, int(r.width), int(r.height), 4,
                [&](int x, int y) { return orv::link::irgb_index(grab_pixel16(*g, x, y)); });
        });
        ASSERT_TRUE(differ.has_value()) << "no X grab";
        EXPECT_EQ(*differ, 0u) << "step " << step;
    }
}

// The alternate screen of a GDI device: 48 rows of 80 two-bit pixels, row y being the 20 bytes
// at y x 200 of the screen copy the last main-screen capture made (16-bit pixels, rows without
// padding on this display), left pixel in the highest two bits.
uint32_t alternate_pixel(const Grab& g, int x, int y) {
    const uint8_t b = g.rows[size_t(y) * 200 + size_t(x) / 4];
    return (b >> (6 - 2 * (x % 4))) & 3;
}

TEST_F(Screens, AlternateBitmapShowsTheAlternateCaptureOfTheDisplay) {
    animator = create_animator(0, 0, 800, 180, true);
    pump();
    connect(orv::client::LinkKind::lan, 0, false);
    const orv::client::ConnectionRecord& r = session->record();
    ASSERT_EQ(r.alt_bpp, 2u);
    ASSERT_EQ(r.alt_width, 80u);
    ASSERT_EQ(r.alt_height, 48u);
    SessionState& win = session->window();
    for (int step = 0; step < 3; ++step) {
        // The alternate capture reads the copy that main-screen frames make: stream the main
        // screen until it shows the still display, then flip.
        win.flip = 0;
        show_step(animator, step);
        std::optional<Grab> shown;
        auto main_differ = converge([&] { return main_vs_display(*session, &shown); });
        ASSERT_TRUE(main_differ.has_value()) << "no X grab";
        ASSERT_EQ(*main_differ, 0u) << "step " << step;
        ASSERT_TRUE(shown.has_value());
        win.flip = 1;
        auto alt_differ = converge([&]() -> std::optional<size_t> {
            return count_mismatches(win, Shown::alternate, 80, 48, 4,
                                    [&](int x, int y) { return alternate_pixel(*shown, x, y); });
        });
        EXPECT_EQ(alt_differ.value_or(1), 0u) << "step " << step;
    }
}

TEST_F(Screens, SerialLinkBitmapFollowsTheDisplay) {
    const bool usb = env("ORV_E2E_SCENARIO") == "usb";
    animator = create_animator(40, 30, 240, 180);
    pump();
    // The server opens its end of the pair once its window is up.
    wait_for([] { return FindWindowW(L"ORVSERVE", nullptr) != nullptr; }, 200);
    Sleep(1000);
    connect(usb ? orv::client::LinkKind::usb : orv::client::LinkKind::com, usb ? 9 : 6, false);
    EXPECT_EQ(session->record().device_name(), "E2E Device");
    for (int step = 0; step < 2; ++step) {
        show_step(animator, step);
        auto differ = converge([&] { return main_vs_display(*session); });
        ASSERT_TRUE(differ.has_value()) << "no X grab";
        EXPECT_EQ(*differ, 0u) << "step " << step;
    }
}

} // namespace
