// The text and JSON forms of orv's results on small fixtures, JSON escaping of hostile texts,
// and the progress line.
#include "cli/output.h"

#include <gtest/gtest.h>

namespace orv::cli {
namespace {

TEST(Output, JsonStringsStayValidWhateverTheDeviceSends) {
    EXPECT_EQ(json_string("plain"), "\"plain\"");
    EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(json_string(std::string("x\n\x01\xE9", 4)), "\"x\\n\\u0001\\u00e9\"");
}

// Device texts reach a terminal with their control characters shown, never obeyed.
TEST(Output, PlainFormsShowTheDevicesControlCharactersEscaped) {
    struct Case {
        std::string from, shown;
    };
    const Case cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"}, // retitles the window
        {"\x1b[2Jcleared", "\\x1b[2Jcleared"},                // clears the screen
        {"innocent\revil.exe", "innocent\\x0devil.exe"},      // hides the name before it
        {"tab\tnew\nline\x7f", "tab\\x09new\\x0aline\\x7f"},
        {"\xc2\x9b"
         "2J csi",
         "\\u009b2J csi"}, // 8-bit CSI in UTF-8
        {"Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac",
         "Gr\xc3\xbc\xc3\x9f"
         "e \xe2\x82\xac"}, // letters stay
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown_text(c.from), c.shown) << c.shown;
        std::vector<link::DirEntry> entries(1);
        entries[0].name = c.from;
        EXPECT_NE(format_listing("\\", entries, false).find(c.shown), std::string::npos);
        std::vector<link::ProgramRecord> p(1);
        p[0].exe_name = c.from;
        p[0].window_title = c.from;
        const std::string ps = format_programs(p, false);
        EXPECT_EQ(ps.find('\x1b'), std::string::npos) << c.shown;
        EXPECT_EQ(ps.find('\r'), std::string::npos) << c.shown;
        EXPECT_NE(format_devices({{c.from, "10.0.0.1", false}}, false).find(c.shown),
                  std::string::npos);
        link::DeviceInfoBlock info;
        info.name = c.from;
        EXPECT_NE(format_info(info, {}, false).find("name:        " + c.shown + "\n"),
                  std::string::npos);
    }
}

TEST(Output, FiletimeText) {
    EXPECT_EQ(filetime_text(0, 0), "-");
    // 2024-02-29 12:34:56 UTC = 133536836960000000 ticks.
    const uint64_t t = 133536836960000000ull;
    EXPECT_EQ(filetime_text(uint32_t(t), uint32_t(t >> 32)), "2024-02-29 12:34:56");
    // 1601-01-01 itself.
    EXPECT_EQ(filetime_text(1, 0), "1601-01-01 00:00:00");
}

TEST(Output, Listing) {
    std::vector<link::DirEntry> entries(2);
    entries[0].name = "Windows";
    entries[0].attributes = link::kAttributeDirectory;
    entries[1].name = "a \"b\".txt";
    entries[1].size = 10;
    EXPECT_EQ(format_listing("\\", entries, false), "d               -  Windows\\\n"
                                                    "-           10  -  a \"b\".txt\n");
    EXPECT_EQ(format_listing("\\", entries, true),
              "{\"folder\":\"\\\\\",\"entries\":[{\"name\":\"Windows\",\"folder\":true,\"size\":0,"
              "\"attributes\":16,"
              "\"modified\":\"-\"},{\"name\":\"a "
              "\\\"b\\\".txt\",\"folder\":false,\"size\":10,\"attributes\":0,"
              "\"modified\":\"-\"}]}\n");
}

TEST(Output, ProgramsAndDevices) {
    std::vector<link::ProgramRecord> p(1);
    p[0].process_id = 42;
    p[0].window = 0x1234;
    p[0].exe_name = "calc.exe";
    p[0].window_title = "Calculator";
    EXPECT_EQ(format_programs(p, true),
              "[{\"pid\":42,\"window\":4660,\"exe\":\"calc.exe\",\"title\":\"Calculator\"}]\n");
    EXPECT_NE(format_programs(p, false).find(
                  "      42  0x00001234  calc.exe                  Calculator\n"),
              std::string::npos);
    const std::vector<FoundDevice> d = {{"Panel 7", "10.0.0.9", true},
                                        {"Scanner", "10.0.0.3", false}};
    EXPECT_EQ(format_devices(d, false),
              "10.0.0.9  password  Panel 7\n10.0.0.3  open      Scanner\n");
    EXPECT_EQ(format_devices(d, true),
              "[{\"name\":\"Panel 7\",\"address\":\"10.0.0.9\",\"password\":true},"
              "{\"name\":\"Scanner\",\"address\":\"10.0.0.3\",\"password\":false}]\n");
    EXPECT_EQ(format_devices({}, true), "[]\n");
}

TEST(Output, InfoAndDone) {
    link::DeviceInfoBlock info;
    info.name = "Dev";
    info.width = 800;
    info.height = 480;
    info.bpp = 16;
    link::SysInfoReply sys;
    sys.os_major = 5;
    sys.os_minor = 1;
    sys.os_build = 2600;
    const std::string j = format_info(info, sys, true);
    EXPECT_NE(j.find("\"name\":\"Dev\",\"width\":800,\"height\":480,\"bits_per_pixel\":16"),
              std::string::npos);
    EXPECT_NE(j.find("\"os_version\":\"5.1.2600\""), std::string::npos);
    EXPECT_NE(format_info(info, sys, false).find("screen:      800x480, 16 bits per pixel"),
              std::string::npos);
    // A desktop server: its platform and processor by name, a figure the record cannot hold as
    // "more than 4 GB", as the viewer's Device Information shows them.
    sys.platform = link::kPlatformNt;
    sys.os_major = 6, sys.os_build = 7601;
    sys.processor_type = 8664;
    sys.processors = 8;
    sys.total_physical = link::kSaturatedFigure;
    sys.available_physical = 3u << 20;
    const std::string t = format_info(info, sys, false);
    EXPECT_NE(t.find("system:      Windows 6.1, build 7601, x64 (AMD64), 8 processor(s)\n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("memory:      3.0 MB free of more than 4 GB"), std::string::npos) << t;
    EXPECT_NE(format_info(info, sys, true).find("\"system\":\"Windows 6.1, build 7601\""),
              std::string::npos);
    EXPECT_EQ(format_done("pull", "\\a", "b", 2048, 0.5, true),
              "{\"command\":\"pull\",\"from\":\"\\\\a\",\"to\":\"b\",\"bytes\":2048,\"seconds\":0."
              "500}\n");
    EXPECT_EQ(format_done("pull", "\\a", "b", 2048, 0.5, false),
              "\\a -> b: 2.0 KB in 0.50 s, 4.0 KB/s\n");
    EXPECT_EQ(format_ok(true), "{\"ok\":true}\n");
    EXPECT_EQ(format_ok(false), "");
}

TEST(Output, ErrorsArePlainOrJson) {
    EXPECT_EQ(format_error(5, "no folder \\x on the device", false),
              "orv: no folder \\x on the device\n");
    EXPECT_EQ(format_error(5, "no folder \\x on the device", true),
              "{\"ok\":false,\"exit\":5,\"error\":\"no folder \\\\x on the device\"}\n");
}

TEST(Output, ProgressLine) {
    EXPECT_EQ(progress_line(50, 100, 10), "\r[#####.....]  50%  50 B/100 B");
    EXPECT_EQ(progress_line(200, 100, 4), "\r[####] 100%  200 B/100 B");
    EXPECT_EQ(progress_line(3000, 0), "\r2.9 KB");
}

} // namespace
} // namespace orv::cli
