// The GAPI capture paths through the stand-in GX.DLL: frame buffers of 2, 4, 8 and 16 bits, laid
// out unturned or turned by 90 or 270 degrees, with pitches wider than a row, and a DRAM buffer
// found through the raw frame-buffer escape. For each layout the test fills the frame buffer,
// starts orv_serve beside the stand-in, and checks the device information, the palette and that
// the decoded frames equal the frame buffer, before and after some pixels change.
#include "client.h"
#include "server_control.h"
#include "testing/gapi/gapi_layout_win.h"
#include "testing/gapi/gapi_standin.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::e2e {
namespace {

using orv::testing::gapi_picture;
using orv::testing::GapiFrameBuffer;
using Layout = orv::testing::GapiLayout;

uint32_t reference_value(const Reference& ref, uint32_t x, uint32_t y) {
    return ref.kind == link::FrameKind::rgb16 ? ref.pixel16(x, y) : ref.index(x, y);
}

size_t mismatches(const Reference& ref, const Layout& l, const testing::GapiGeometry& g,
                  uint32_t seed) {
    size_t wrong = 0;
    for (uint32_t y = 0; y < g.h; ++y)
        for (uint32_t x = 0; x < g.w; ++x)
            wrong += reference_value(ref, x, y) != gapi_picture(x, y, l.bpp, seed);
    return wrong;
}

std::unique_ptr<TcpLink> connect_when_up() {
    for (int i = 0; i < 200; ++i) {
        auto link = std::make_unique<TcpLink>();
        if (link->alive()) return link;
        Sleep(100);
    }
    return nullptr;
}

class Gapi : public ::testing::TestWithParam<Layout> {};

TEST_P(Gapi, FramesEqualTheFrameBuffer) {
    const Layout& l = GetParam();
    GapiFrameBuffer dev(l);
    ASSERT_TRUE(dev.ok());
    const testing::GapiGeometry& g = dev.geometry();
    const uint8_t* h = dev.header();
    using namespace testing;
    dev.fill(1);

    HANDLE server = start_server_process("ORV_GAPI_SERVER_EXE");
    ASSERT_NE(server, nullptr);
    auto link = connect_when_up();
    ASSERT_NE(link, nullptr);
    Client c(*link);
    ASSERT_TRUE(c.hello());
    auto info = c.device_info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(header_get(h, kOffOpenCount), 1u); // probed once, through the exported names
    EXPECT_EQ(header_get(h, kOffEscapeCount), l.dram ? 1u : 0u);
    EXPECT_EQ(info->bpp, l.bpp);
    EXPECT_EQ(info->orientation, l.orientation);
    EXPECT_EQ(info->fixed_address, l.pb10 ? 1u : 0u);
    bool swapped = (l.orientation == 90 || l.orientation == 270) && l.bpp < 8;
    EXPECT_EQ(info->width, swapped ? g.h : g.w);
    EXPECT_EQ(info->height, swapped ? g.w : g.h);
    if (l.bpp < 16) {
        auto p = c.palette(l.bpp);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->first, link::kPaletteChangedMarker);
        ASSERT_EQ(p->second.size(), size_t(1) << l.bpp);
        // This display has no palette of that depth: the built-in one (grey ramps from white,
        // the 3-3-2 colour cube from black).
        EXPECT_EQ(p->second[0].red, l.bpp == 8 ? 0 : 255);
        EXPECT_EQ(p->second.back().red, l.bpp == 8 ? 238 : 0);
        auto again = c.palette(l.bpp);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->first, 0u);
    }
    Reference ref;
    ref.reset(frame_kind(l.bpp, link::kGetFrame), g.w, g.h);
    ASSERT_TRUE(c.resync());
    ASSERT_GT(converge(c, ref, link::kGetFrame), 0);
    EXPECT_EQ(mismatches(ref, l, g, 1), 0u);
    // A new picture, then a single pixel.
    dev.fill(2);
    ASSERT_GT(converge(c, ref, link::kGetFrame), 0);
    EXPECT_EQ(mismatches(ref, l, g, 2), 0u);
    c.send(link::kDisconnect);
    TerminateProcess(server, 0);
    WaitForSingleObject(server, 10000);
    CloseHandle(server);
    Sleep(300);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, Gapi,
    ::testing::Values(Layout{"rgb16_0", 16, 0, 2, 480}, Layout{"rgb16_270", 16, 270, 640, -2},
                      Layout{"rgb16_90_pb10", 16, 90, 2, 640, false, true},
                      Layout{"index8_0", 8, 0, 1, 240}, Layout{"index4_0", 4, 0, 0, 160},
                      Layout{"index4_270", 4, 270, 160, 0},
                      Layout{"index2_0_wide_pitch", 2, 0, 0, 96, false, false, 16},
                      Layout{"index2_270_dram", 2, 270, 80, 0, true}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

} // namespace
} // namespace orv::e2e
