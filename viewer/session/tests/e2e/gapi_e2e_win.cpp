// The viewer's session engine against orv_serve capturing through the GAPI stand-in: frame buffers
// of 2, 4, 8 and 16 bits, unturned or turned by 90 or 270 degrees. For each layout the test writes
// a picture into the frame buffer, starts the server copy beside the stand-in (run_viewer_e2e.sh
// names it in ORV_GAPI_SERVER_EXE), runs the real handshake and session thread, and waits until
// the bitmap the user sees equals the picture; then changes the picture and waits again, and
// flips to the alternate screen (and, at 16 bits, to 16-colour mode). The colours the viewer gives
// the indexed depths are the device's built-in palettes.
#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "testing/gapi/gapi_layout_win.h"
#include "viewer/session/tests/e2e/e2e_support_win.h"

using namespace orv::session;
using namespace orv::session::e2e;
using orv::testing::gapi_picture;
using orv::testing::GapiFrameBuffer;
using orv::testing::GapiLayout;

namespace {

// The server copy beside GX.DLL, ended with the test.
struct ServerProcess {
    HANDLE h = nullptr;
    ServerProcess() {
        const std::wstring exe = widen(env("ORV_GAPI_SERVER_EXE"));
        const std::wstring dir = exe.substr(0, exe.find_last_of(L'\\'));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring cl = L"orv_serve.exe";
        if (!CreateProcessW(exe.c_str(), cl.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            dir.c_str(), &si, &pi))
            return;
        CloseHandle(pi.hThread);
        h = pi.hProcess;
    }
    ~ServerProcess() {
        if (!h) return;
        TerminateProcess(h, 0);
        WaitForSingleObject(h, 10000);
        CloseHandle(h);
        Sleep(300); // the port and the sections are free for the next layout
    }
};

bool turned(const GapiLayout& l) {
    return l.bpp < 8 && l.orientation != 0;
}

// Frame-buffer row and pixel that bitmap pixel (x, y) of a turned 2- or 4-bit screen shows; the
// bitmap is w x h (the screen as reported), the buffer w rows of h pixels.
void turned_source(const GapiLayout& l, int x, int y, int w, int h, int& row, int& pixel) {
    if (l.orientation == 270 && l.bpp == 4) {
        row = w - 1 - x, pixel = y;
        return;
    }
    row = x, pixel = h - 1 - y; // 90 at both depths, 270 at 2 bits
}

size_t picture_mismatches(DeviceSession& s, const GapiLayout& l, uint32_t seed) {
    const int w = int(s.record().width), h = int(s.record().height);
    if (l.bpp >= 8)
        return count_mismatches(s.window(), Shown::main, w, h, int(l.bpp), [&](int x, int y) {
            return gapi_picture(uint32_t(x), uint32_t(y), l.bpp, seed);
        });
    return count_mismatches(s.window(), Shown::sixteen, w, h, 4, [&](int x, int y) {
        int row = y, pixel = x;
        if (turned(l)) turned_source(l, x, y, w, h, row, pixel);
        return gapi_picture(uint32_t(pixel), uint32_t(row), l.bpp, seed);
    });
}

// The device's built-in palette entry i as (R, G, B): a 3-3-2 colour cube at 8 bits, grey ramps
// from white at 4 and 2 bits (this device's OEM text is short).
RGBQUAD builtin_colour(uint32_t bpp, uint32_t i) {
    if (bpp == 8)
        return RGBQUAD{BYTE((i & 3) * 68), BYTE((i >> 2 & 7) * 34), BYTE((i >> 5 & 7) * 34), 0};
    const BYTE v = BYTE(255 - i * (bpp == 4 ? 17 : 85));
    return RGBQUAD{v, v, v, 0};
}

// Colour-table entries of the bitmap the indexed depth is shown through that differ from the
// device's palette.
size_t palette_mismatches(DeviceSession& s, uint32_t bpp) {
    SessionState& win = s.window();
    std::lock_guard<std::mutex> painting(win.paint_lock);
    const uint32_t n = 1u << bpp;
    HBITMAP b = bpp == 8 ? win.frames->main_bitmap.get() : win.frames->sixteen_bitmap.get();
    RGBQUAD table[256] = {};
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, b);
    const UINT got = GetDIBColorTable(dc, 0, n, table);
    SelectObject(dc, old);
    DeleteDC(dc);
    size_t differ = n - std::min(n, got);
    for (uint32_t i = 0; i < std::min(n, got); ++i) {
        const RGBQUAD want = builtin_colour(bpp, i);
        differ += table[i].rgbRed != want.rgbRed || table[i].rgbGreen != want.rgbGreen ||
                  table[i].rgbBlue != want.rgbBlue;
    }
    return differ;
}

// The alternate screen: 48 rows of 80 two-bit pixels, read at 200-byte rows from the frame
// pointer; rows that would reach past the frame buffer show nothing.
size_t alternate_mismatches(DeviceSession& s, const GapiFrameBuffer& fb) {
    return count_mismatches(s.window(), Shown::alternate, 80, 48, 4, [&](int x, int y) -> uint32_t {
        const size_t at = size_t(y) * 200;
        if (at + 20 > fb.bytes_from_source()) return 0;
        return (fb.source()[at + size_t(x) / 4] >> (6 - 2 * (x % 4))) & 3;
    });
}

class Gapi : public ::testing::TestWithParam<GapiLayout> {};

TEST_P(Gapi, BitmapShowsTheFrameBuffer) {
    const GapiLayout& l = GetParam();
    ASSERT_TRUE(start_sockets());
    GapiFrameBuffer fb(l);
    ASSERT_TRUE(fb.ok());
    fb.fill(1);
    ServerProcess server;
    ASSERT_NE(server.h, nullptr);
    auto program = std::make_unique<SessionProgram>();
    DeviceSession s(*program, nullptr);
    ASSERT_TRUE(s.connect(orv::client::LinkKind::lan, 0)) << "no handshake with the GAPI device";
    const orv::client::ConnectionRecord& r = s.record();
    EXPECT_EQ(r.bpp, l.bpp);
    EXPECT_EQ(r.rotation, l.orientation);
    EXPECT_EQ(r.device_word, l.pb10 ? 1u : 0u) << "fixed-address flag";
    // The screen as the user sees it: only 2- and 4-bit buffers keep the swapped geometry unturned.
    const bool wide = l.bpp < 8 && !turned(l);
    EXPECT_EQ(r.width, wide ? orv::testing::kGapiUserH : orv::testing::kGapiUserW);
    EXPECT_EQ(r.height, wide ? orv::testing::kGapiUserW : orv::testing::kGapiUserH);
    if (l.bpp < 16) {
        EXPECT_EQ(palette_mismatches(s, l.bpp), 0u);
    }
    ASSERT_TRUE(s.start());
    for (uint32_t seed : {1u, 2u}) {
        if (seed != 1) fb.fill(seed);
        size_t differ = 0;
        wait_for([&] { return (differ = picture_mismatches(s, l, seed)) == 0; });
        EXPECT_EQ(differ, 0u) << "picture " << seed;
    }
    s.window().flip = 1;
    size_t differ = 0;
    wait_for([&] { return (differ = alternate_mismatches(s, fb)) == 0; });
    EXPECT_EQ(differ, 0u) << "alternate screen";
    if (l.bpp != 16) return;
    // 16-colour mode reads the turned buffers through the same pixel addresses.
    s.window().flip = 0;
    s.window().sixteen_colour = 1;
    wait_for([&] {
        differ = count_mismatches(s.window(), Shown::sixteen, int(r.width), int(r.height), 4,
                                  [&](int x, int y) {
                                      return orv::link::irgb_index(
                                          uint16_t(gapi_picture(uint32_t(x), uint32_t(y), 16, 2)));
                                  });
        return differ == 0;
    });
    EXPECT_EQ(differ, 0u) << "16-colour mode";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Gapi,
    ::testing::Values(GapiLayout{"rgb16_0", 16, 0, 2, 480},
                      GapiLayout{"rgb16_270", 16, 270, 640, -2},
                      GapiLayout{"rgb16_90_pb10", 16, 90, 2, 640, false, true},
                      GapiLayout{"index8_0", 8, 0, 1, 240}, GapiLayout{"index4_0", 4, 0, 0, 160},
                      GapiLayout{"index4_270", 4, 270, 160, 0},
                      GapiLayout{"index4_90_pb10", 4, 90, 0, 160, false, true},
                      GapiLayout{"index2_0_wide_pitch", 2, 0, 0, 96, false, false, 16},
                      GapiLayout{"index2_270_dram", 2, 270, 80, 0, true},
                      GapiLayout{"index2_90_pb10", 2, 90, 0, 80, false, true}),
    [](const ::testing::TestParamInfo<GapiLayout>& i) { return std::string(i.param.name); });

} // namespace
