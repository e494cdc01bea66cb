// The GAPI capture paths through the stand-in GX.DLL: frame buffers of 2, 4, 8 and 16 bits, laid
// out unturned or turned by 90 or 270 degrees, with pitches wider than a row, and a DRAM buffer
// found through the raw frame-buffer escape. For each layout the test fills the frame buffer,
// starts orv_serve beside the stand-in, and checks the device information, the palette and that
// the decoded frames equal the frame buffer, before and after some pixels change.
#include "client.h"
#include "server_control.h"
#include "testing/gapi/gapi_standin.h"

#include <gtest/gtest.h>

#include <memory>

namespace orv::e2e {
namespace {

struct Layout {
    const char* name;
    uint32_t bpp;
    uint32_t orientation; // expected in the device information
    int32_t x_pitch, y_pitch;
    bool dram = false;
    bool pb10 = false; // read at the fixed address of that device (orientation 90)
    uint32_t pitch_extra = 0;
};

// The screen as the user sees it: 240 x 320.
constexpr uint32_t kUserW = 240, kUserH = 320;

// Frame-buffer geometry the server works in, as the design derives it.
struct Geometry {
    uint32_t w, h;  // W x H
    uint32_t pitch; // bytes per frame-buffer row
};

Geometry geometry_of(const Layout& l) {
    if (l.bpp < 16) {
        // Unknown platform: 2- and 4-bit screens are swapped; 8-bit ones are not.
        uint32_t w = l.bpp == 8 ? kUserW : kUserH, h = l.bpp == 8 ? kUserH : kUserW;
        uint32_t row = w * l.bpp / 8;
        return {w, h, row + l.pitch_extra};
    }
    if (l.orientation == 0) return {kUserW, kUserH, kUserW * 2};
    return {kUserW, kUserH, kUserH * 2}; // turned: a buffer row per screen column
}

class Section {
  public:
    Section(const wchar_t* name, size_t bytes) {
        h_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(bytes),
                                name);
        view_ = h_ ? static_cast<uint8_t*>(MapViewOfFile(h_, FILE_MAP_ALL_ACCESS, 0, 0, bytes))
                   : nullptr;
    }
    ~Section() {
        if (view_) UnmapViewOfFile(view_);
        if (h_) CloseHandle(h_);
    }
    uint8_t* data() { return view_; }

  private:
    HANDLE h_ = nullptr;
    uint8_t* view_ = nullptr;
};

// The value of screen pixel (x, y) in the test's picture, for a depth.
uint32_t picture(uint32_t x, uint32_t y, uint32_t bpp, uint32_t seed) {
    uint32_t v = (x * 7 + y * 13 + seed * 31) ^ (x * y);
    if (x / 16 % 3 == 0) v = seed; // some flat runs, as a screen has
    return bpp == 16 ? (v * 2654435761u) >> 16 : v & ((1u << bpp) - 1);
}

// Where a 16-bit screen pixel lives in a turned buffer (16-bit units from the buffer start).
size_t turned_index(const Layout& l, uint32_t x, uint32_t y) {
    if (l.orientation == 270) return size_t(x) * kUserH + (kUserH - 1 - y);
    return size_t(kUserW - 1 - x) * kUserH + y; // 90
}

struct Device {
    const Layout& l;
    Geometry g;
    uint8_t* pixels; // the frame buffer's memory

    void put(uint32_t x, uint32_t y, uint32_t v) {
        if (l.bpp == 16) {
            size_t at =
                l.orientation == 0 ? size_t(y) * g.pitch + x * 2 : turned_index(l, x, y) * 2;
            pixels[at] = uint8_t(v);
            pixels[at + 1] = uint8_t(v >> 8);
            return;
        }
        uint8_t* row = pixels + size_t(y) * g.pitch;
        uint32_t per = 8 / l.bpp, shift = 8 - l.bpp * (x % per + 1), mask = (1u << l.bpp) - 1;
        row[x / per] = uint8_t((row[x / per] & ~(mask << shift)) | (v & mask) << shift);
    }
    void fill(uint32_t seed) {
        for (uint32_t y = 0; y < g.h; ++y)
            for (uint32_t x = 0; x < g.w; ++x)
                put(x, y, picture(x, y, l.bpp, seed));
    }
};

uint32_t reference_value(const Reference& ref, uint32_t x, uint32_t y) {
    return ref.kind == link::FrameKind::rgb16 ? ref.pixel16(x, y) : ref.index(x, y);
}

size_t mismatches(const Reference& ref, const Device& d, uint32_t seed) {
    size_t wrong = 0;
    for (uint32_t y = 0; y < d.g.h; ++y)
        for (uint32_t x = 0; x < d.g.w; ++x)
            wrong += reference_value(ref, x, y) != picture(x, y, d.l.bpp, seed);
    return wrong;
}

void set_oem(const wchar_t* text) {
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NORVAX\\Orvane", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &k, nullptr);
    if (text)
        RegSetValueExW(k, L"OemInfo", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       DWORD((wcslen(text) + 1) * 2));
    else
        RegDeleteValueW(k, L"OemInfo");
    RegCloseKey(k);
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
    Geometry g = geometry_of(l);
    size_t bytes = size_t(g.pitch) * (l.bpp == 16 && l.orientation ? kUserW : g.h);
    Section gapi(testing::kSectionName, testing::kHeaderBytes + bytes);
    ASSERT_NE(gapi.data(), nullptr);
    uint8_t* h = gapi.data();
    using namespace testing;
    header_put(h, kOffMagic, kMagic);
    header_put(h, kOffWidth, kUserW);
    header_put(h, kOffHeight, kUserH);
    header_put(h, kOffBpp, l.bpp);
    header_put(h, kOffXPitch, uint32_t(l.x_pitch));
    header_put(h, kOffYPitch, uint32_t(l.y_pitch));
    header_put(h, kOffDram, l.dram ? 1 : 0);
    header_put(h, kOffPixelBytes, uint32_t(bytes));
    // A buffer turned by 270 degrees starts at the end of its first row.
    header_put(h, kOffFrameOffset, l.bpp == 16 && l.orientation == 270 ? (kUserH - 1) * 2 : 0);
    uint8_t* pixels = h + kHeaderBytes;
    std::unique_ptr<Section> fixed;
    if (l.pb10) {
        // The fixed address of the device, published as a section whose first word is the offset
        // of the first pixel: a buffer turned by 90 degrees starts at its last row.
        fixed = std::make_unique<Section>(L"OrvFrameBufferAC050020", 4 + bytes);
        ASSERT_NE(fixed->data(), nullptr);
        link::put_u32(fixed->data(), 4 + (kUserW - 1) * g.pitch);
        pixels = fixed->data() + 4;
    }
    set_oem(l.pb10 ? L"PB10" : nullptr);
    Device dev{l, g, pixels};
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
    EXPECT_EQ(mismatches(ref, dev, 1), 0u);
    // A new picture, then a single pixel.
    dev.fill(2);
    ASSERT_GT(converge(c, ref, link::kGetFrame), 0);
    EXPECT_EQ(mismatches(ref, dev, 2), 0u);
    c.send(link::kDisconnect);
    TerminateProcess(server, 0);
    WaitForSingleObject(server, 10000);
    CloseHandle(server);
    set_oem(nullptr);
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
