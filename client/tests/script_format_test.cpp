// The script text reader on a table of lines, the recorder's line form, and hostile lengths.
#include "client/script_format.h"

#include "link/commands.h"

#include <gtest/gtest.h>

namespace orv::client {
namespace {

ScriptEvent ev(uint8_t code, int a, int b, uint32_t pause = 0) {
    ScriptEvent e;
    e.code = code;
    e.data = {uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8)};
    e.pause_ms = pause;
    return e;
}
ScriptEvent key(uint8_t code, int vk, uint32_t pause = 0) {
    ScriptEvent e;
    e.code = code;
    e.data = {uint8_t(vk), 0, 0, 0};
    e.pause_ms = pause;
    return e;
}

struct LineCase {
    const char* name;
    std::string text;
    std::vector<ScriptEvent> events;
};

class ScriptLines : public testing::TestWithParam<LineCase> {};

TEST_P(ScriptLines, ReadAsTheFormatSays) {
    const Script s = parse_script(GetParam().text);
    EXPECT_EQ(s.events, GetParam().events);
    EXPECT_TRUE(s.problems.empty());
    EXPECT_FALSE(s.truncated);
}

using namespace link;
INSTANTIATE_TEST_SUITE_P(
    Table, ScriptLines,
    testing::Values(
        LineCase{"mouse",
                 "MOUSEDOWN,10,20\r\nMOUSEUP,10,20\r\n",
                 {ev(kMouseDown, 10, 20), ev(kMouseUp, 10, 20)}},
        LineCase{"lower_case_keyword", "mousedown,1,2", {ev(kMouseDown, 1, 2)}},
        LineCase{"runs_of_commas", "MOUSEDOWN,,10,,20\n", {ev(kMouseDown, 10, 20)}},
        LineCase{"blanks_after_comma", "MOUSEMOVE, 7,  8\n", {ev(kMouseMove, 7, 8)}},
        LineCase{
            "blank_before_comma_ignores_line", "MOUSEDOWN ,1,2\nKEYDOWN,13\n", {key(kKeyDown, 13)}},
        LineCase{
            "key_modulo_256", "KEYDOWN,321\nKEYUP,65,99\n", {key(kKeyDown, 65), key(kKeyUp, 65)}},
        LineCase{"sleep_applies_to_following",
                 "SLEEP,500\nKEYDOWN,65\nKEYUP,65\nMOUSEUP,1,1\n",
                 {key(kKeyDown, 65, 500), key(kKeyUp, 65, 500), ev(kMouseUp, 1, 1, 500)}},
        LineCase{"sleep_replaced",
                 "KEYDOWN,1\nSLEEP,20\nKEYDOWN,2\nSLEEP,0\nKEYDOWN,3",
                 {key(kKeyDown, 1), key(kKeyDown, 2, 20), key(kKeyDown, 3)}},
        LineCase{"comment_and_unknown", ";MOUSEDOWN,1,1\nHELLO\nGETFRAME,1\nFOO,1\n\n", {}},
        LineCase{"missing_fields_zero",
                 "DOUBLECLICK\nRMOUSEDOWN,5",
                 {ev(kDoubleClick, 0, 0), ev(kRMouseDown, 5, 0)}},
        LineCase{"sign_and_garbage", "MOUSEDOWN,-1,12abc", {ev(kMouseDown, 0xFFFF, 12)}},
        LineCase{"huge_number_saturates",
                 "MOUSEDOWN,99999999999999999999,3",
                 {ev(kMouseDown, 0xFFFF, 3)}},
        LineCase{"sixth_field_skipped", "MOUSEDOWN,1,2,3,4,5,6", {ev(kMouseDown, 1, 2)}},
        LineCase{"bare_cr_stays_in_line", "KEYDOWN,13\rKEYDOWN,9\n", {key(kKeyDown, 13)}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ScriptFormat, LaunchKeepsItsText) {
    const Script s = parse_script("SLEEP,5\nLAUNCH,\\Windows\\calc.exe\r\n");
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].code, kLaunch);
    EXPECT_EQ(s.events[0].text, "\\Windows\\calc.exe");
    EXPECT_EQ(s.events[0].pause_ms, 5u);
}

TEST(ScriptFormat, OverlongFieldSkipsTheLineAndSaysWhere) {
    const std::string at_limit = "LAUNCH," + std::string(kMaxScriptField, 'a');
    const std::string past = "LAUNCH," + std::string(kMaxScriptField + 1, 'b');
    const std::string huge_keyword(1 << 20, 'K');
    const Script s = parse_script(at_limit + "\n" + past + "\n" + huge_keyword + "\nKEYDOWN,1\n");
    ASSERT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.events[0].text.size(), kMaxScriptField);
    EXPECT_EQ(s.events[1], key(kKeyDown, 1));
    ASSERT_EQ(s.problems.size(), 2u);
    EXPECT_EQ(s.problems[0].line, 2u);
    EXPECT_EQ(s.problems[1].line, 3u);
}

TEST(ScriptFormat, EventAndTextLimitsTruncate) {
    std::string many;
    for (size_t i = 0; i < kMaxScriptEvents + 1; ++i)
        many += "KEYDOWN,1\n";
    Script s = parse_script(many);
    EXPECT_EQ(s.events.size(), kMaxScriptEvents);
    EXPECT_TRUE(s.truncated);

    std::string launches;
    const std::string line = "LAUNCH," + std::string(kMaxScriptField, 'x') + "\n"; // 128 bytes each
    for (size_t i = 0; i < kMaxLaunchTextArea / 128 + 1; ++i)
        launches += line;
    s = parse_script(launches);
    EXPECT_EQ(s.events.size(), kMaxLaunchTextArea / 128);
    EXPECT_TRUE(s.truncated);
}

TEST(ScriptFormat, RecorderLinesReadBack) {
    const ScriptEvent events[] = {ev(kMouseDown, 640, 479), key(kKeyUp, 13),
                                  ev(kRDoubleClick, 0, 65535)};
    EXPECT_EQ(format_script_line(events[0]), "MOUSEDOWN,640,479");
    EXPECT_EQ(format_script_line(events[1]), "KEYUP,13");
    std::string text;
    for (const auto& e : events)
        text += format_script_line(e) + "\r\n";
    EXPECT_EQ(parse_script(text).events,
              std::vector<ScriptEvent>(std::begin(events), std::end(events)));
    EXPECT_EQ(format_script_line(ev(kGetFrame, 1, 1)), "");
}

TEST(ScriptFormat, NumberReader) {
    EXPECT_EQ(read_script_number("  42x"), 42);
    EXPECT_EQ(read_script_number("-7"), -7);
    EXPECT_EQ(read_script_number("+"), 0);
    EXPECT_EQ(read_script_number(""), 0);
    EXPECT_EQ(read_script_number("abc"), 0);
}

TEST(ScriptFormat, StepsGoOutAsTheDeviceReadsThem) {
    // A mouse step: its packet and x, y as 16-bit little-endian words.
    const std::vector<uint8_t> mouse = {kMouseDown, 0xFF, kMouseDown, 0x11, 0x80, 0x02, 0xDF, 0x01};
    EXPECT_EQ(encode_script_step(parse_script("MOUSEDOWN,640,479").events.at(0)), mouse);
    // LAUNCH: the packet, the text's length with its zero, the text and its zero.
    const std::vector<uint8_t> launch = {kLaunch, 0xFF, kLaunch, 0x11, 4,   0,
                                         0,       0,    'a',     '.',  'x', 0};
    EXPECT_EQ(encode_script_step(parse_script("LAUNCH,a.x").events.at(0)), launch);
}

} // namespace
} // namespace orv::client
