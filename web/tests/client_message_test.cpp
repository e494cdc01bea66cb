// The live view's messages: the pointer lands on the device pixel under it at every scale and
// rotation; keys, paste and refresh; anything malformed is refused.
#include "web/client_message.h"

#include "link/commands.h"

#include <gtest/gtest.h>

namespace orv::web {
namespace {

std::string pointer(const char* t, int x, int y, int scale, int rot) {
    return std::string("{\"t\":\"") + t + "\",\"x\":" + std::to_string(x) +
           ",\"y\":" + std::to_string(y) + ",\"scale\":" + std::to_string(scale) +
           ",\"rot\":" + std::to_string(rot) + "}";
}

TEST(ClientMessage, PointerLandsOnThePixelUnderItForEveryScaleAndRotation) {
    // A 40 x 30 screen; the canvas shows it turned clockwise. Device pixel (3, 5), drawn at scale
    // s, covers these canvas pixels (its last one given here).
    const int w = 40, h = 30;
    struct Case {
        int scale, rot, cx, cy;
    } cases[] = {
        {1, 0, 3, 5},     {2, 0, 7, 11},    {4, 0, 15, 23},  {1, 90, 24, 3},
        {3, 90, 74, 11}, // x from the right: h - 1 - 5 = 24
        {1, 180, 36, 24}, {2, 180, 73, 49}, {1, 270, 5, 36}, {4, 270, 23, 147},
    };
    for (const Case& c : cases) {
        const auto m = read_client_message(pointer("down", c.cx, c.cy, c.scale, c.rot), w, h);
        ASSERT_TRUE(m) << c.scale << " " << c.rot;
        EXPECT_EQ(m->event.code, link::kMouseDown);
        EXPECT_EQ(m->event.x(), 3) << c.scale << " " << c.rot;
        EXPECT_EQ(m->event.y(), 5) << c.scale << " " << c.rot;
    }
}

TEST(ClientMessage, EachPointerKindHasItsCode) {
    const std::pair<const char*, uint8_t> kinds[] = {
        {"down", link::kMouseDown},  {"up", link::kMouseUp},       {"move", link::kMouseMove},
        {"dbl", link::kDoubleClick}, {"rdown", link::kRMouseDown}, {"rup", link::kRMouseUp}};
    for (const auto& [t, code] : kinds) {
        const auto m = read_client_message(pointer(t, 1, 1, 1, 0), 10, 10);
        ASSERT_TRUE(m) << t;
        EXPECT_EQ(m->event.code, code) << t;
    }
}

TEST(ClientMessage, KeysPasteAndRefresh) {
    auto m = read_client_message(R"({"t":"key","vk":65})", 10, 10);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->event.code, link::kKeyDown);
    EXPECT_EQ(m->event.vk(), 65);
    m = read_client_message(R"({"t":"keyup","vk":114})", 10, 10); // F3: the Windows key
    ASSERT_TRUE(m);
    EXPECT_EQ(m->event.code, link::kKeyUp);
    EXPECT_EQ(m->event.vk(), 0x5B);
    m = read_client_message(R"({"t":"paste","text":"hello"})", 10, 10);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, ClientMessage::Kind::paste);
    EXPECT_EQ(m->text, "hello");
    m = read_client_message(R"({"t":"refresh"})", 10, 10);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, ClientMessage::Kind::refresh);
}

TEST(ClientMessage, MalformedOrOutOfRangeIsRefused) {
    const std::string cases[] = {
        "",
        "[]",
        "{",
        R"({"t":1})",
        R"({"t":"tap","x":1,"y":1,"scale":1,"rot":0})",
        pointer("down", 1, 1, 0, 0),
        pointer("down", 1, 1, 5, 0),
        pointer("down", 1, 1, 1, 45),
        pointer("down", 1, 1, 1, 360),
        pointer("down", 10, 1, 1, 0), // beside the screen
        pointer("down", -1, 1, 1, 0),
        R"({"t":"down","x":1.5,"y":1,"scale":1,"rot":0})",
        R"({"t":"down","x":"1","y":1,"scale":1,"rot":0})",
        R"({"t":"down","y":1,"scale":1,"rot":0})",
        R"({"t":"key","vk":0})",
        R"({"t":"key","vk":255})",
        R"({"t":"key"})",
        R"({"t":"paste","text":""})",
        R"({"t":"paste","text":5})",
        "{\"t\":\"paste\",\"text\":\"" + std::string(kMaxPasteText + 1, 'a') + "\"}",
        std::string(kMaxClientMessage + 1, ' '),
    };
    for (const std::string& c : cases)
        EXPECT_FALSE(read_client_message(c, 10, 10)) << c.substr(0, 80);
    EXPECT_TRUE(read_client_message(
        "{\"t\":\"paste\",\"text\":\"" + std::string(kMaxPasteText, 'a') + "\"}", 10, 10));
}

} // namespace
} // namespace orv::web
