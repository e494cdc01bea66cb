// Device Information lines and Process Info rows.
#include "client/device_facts.h"

#include <gtest/gtest.h>

namespace orv::client {
namespace {

TEST(DeviceFacts, MegabyteTexts) {
    const struct {
        uint32_t bytes;
        const char* text;
    } cases[] = {
        {0, "0.00 MB"},
        {33554432, "32.00 MB"},
        {25165824, "24.00 MB"},
        {1048576 + 10485, "1.01 MB"},
        {1048576 + 10484, "1.00 MB"},
        {1048575, "0.99 MB"},        // remainder past 1048500: held at two digits
        {0xFFFFFFFFu, "4095.99 MB"}, // the largest count, no wrap
        {5 * 1048576u + 524288, "5.50 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(megabyte_text(c.bytes), c.text) << c.bytes;
}

TEST(DeviceFacts, ProcessorNames) {
    const struct {
        uint32_t type;
        const char* name;
    } cases[] = {
        {386, "Intel 386"},
        {486, "Intel 486"},
        {586, "Intel Pentium"},
        {686, "Intel Pentium II"},
        {601, "PowerPC"},
        {620, "PowerPC"},
        {3000, "MIPS R3000"},
        {4000, "MIPS R4000"},
        {5000, "MIPS R5000"},
        {103, "Hitachi SH3"},
        {10004, "Hitachi SH3"},
        {104, "Hitachi SH4"},
        {10005, "Hitachi SH4"},
        {21064, "DEC Alpha"},
        {2577, "Intel StrongARM/XScale"},
        {70001, "Intel StrongARM/XScale"},
        {8664, "x64 (AMD64)"},
        {2200, "Intel Itanium"},
        {1234, "Unknown (1234)"},
        {0, "Unknown (0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(processor_name(c.type), c.name) << c.type;
}

link::SysInfoReply fields() {
    link::SysInfoReply r;
    r.os_major = 5;
    r.os_minor = 2;
    r.os_build = 1235;
    r.total_physical = 33554432;
    r.available_physical = 8388608;
    r.object_store_size = 16777216;
    r.object_store_free = 15728640;
    r.processor_type = 2577;
    r.main_battery = 87;
    r.backup_battery = 100;
    r.charging = 0;
    r.memory_load = 75;
    return r;
}

std::vector<uint8_t> bytes(const link::SysInfoReply& r) {
    std::vector<uint8_t> out(link::kSysInfoReplySize);
    EXPECT_EQ(link::encode(r, out), out.size());
    return out;
}

std::vector<uint8_t> reply() {
    return bytes(fields());
}

TEST(DeviceFacts, EveryLineFromTheReplyAndTheScreen) {
    const DeviceInfoTexts t = device_info_texts({"WinCE-01", 240, 320, 16}, reply());
    EXPECT_EQ(t.device_id, "WinCE-01");
    EXPECT_EQ(t.video_size, "240 x 320");
    EXPECT_EQ(t.video_depth, "16 (65536 colors)");
    EXPECT_EQ(t.primary_battery, "87%");
    EXPECT_EQ(t.backup_battery, "100%");
    EXPECT_EQ(t.operating_system, "CE 5.2, build 1235");
    EXPECT_EQ(t.cpu, "Intel StrongARM/XScale");
    EXPECT_EQ(t.memory_load, "75%");
    EXPECT_EQ(t.program_total, "32.00 MB");
    EXPECT_EQ(t.program_in_use, "24.00 MB");
    EXPECT_EQ(t.program_free, "8.00 MB");
    EXPECT_EQ(t.storage_total, "16.00 MB");
    EXPECT_EQ(t.storage_in_use, "1.00 MB");
    EXPECT_EQ(t.storage_free, "15.00 MB");
}

TEST(DeviceFacts, DepthBatteryAndContradictoryFigures) {
    const struct {
        uint32_t bpp;
        const char* depth;
    } depths[] = {{2, "2 (4 colors)"},
                  {8, "8 (256 colors)"},
                  {16, "16 (65536 colors)"},
                  {32, "32 (4294967296 colors)"}};
    for (const auto& d : depths)
        EXPECT_EQ(device_info_texts({"d", 1, 1, d.bpp}, reply()).video_depth, d.depth);

    const struct {
        uint8_t main, backup, source;
        const char* primary;
        const char* backup_text;
    } batteries[] = {
        {255, 255, 1, "Unavailable (charging)", "Unavailable"},
        {40, 255, 2, "40% (charging)", "Unavailable"},
        {40, 0, 3, "40%", "0%"},
        {255, 7, 0, "Unavailable", "7%"},
    };
    for (const auto& b : batteries) {
        link::SysInfoReply r = fields();
        r.main_battery = b.main;
        r.backup_battery = b.backup;
        r.charging = b.source;
        const DeviceInfoTexts t = device_info_texts({}, bytes(r));
        EXPECT_EQ(t.primary_battery, b.primary);
        EXPECT_EQ(t.backup_battery, b.backup_text);
    }

    link::SysInfoReply odd = fields();
    odd.available_physical = odd.total_physical + 1;
    EXPECT_EQ(device_info_texts({}, bytes(odd)).program_in_use, "0.00 MB");
}

// A desktop or embedded Windows machine: its own family, today's processors, and memory the
// 32-bit figures cannot hold shown as large rather than as a wrong number.
TEST(DeviceFacts, DesktopMachinesAndFiguresBeyondFourGigabytes) {
    link::SysInfoReply r = fields();
    r.platform = link::kPlatformNt;
    r.os_major = 6, r.os_minor = 1, r.os_build = 7601;
    r.processor_type = 8664;
    r.total_physical = link::kSaturatedFigure;
    r.available_physical = link::kSaturatedFigure;
    r.object_store_size = link::kSaturatedFigure;
    r.object_store_free = 1048576;
    const DeviceInfoTexts t = device_info_texts({}, bytes(r));
    EXPECT_EQ(t.operating_system, "Windows 6.1, build 7601");
    EXPECT_EQ(t.cpu, "x64 (AMD64)");
    EXPECT_EQ(t.program_total, "more than 4 GB");
    EXPECT_EQ(t.program_free, "more than 4 GB");
    EXPECT_EQ(t.program_in_use, "Unavailable");
    EXPECT_EQ(t.storage_total, "more than 4 GB");
    EXPECT_EQ(t.storage_in_use, "Unavailable");
    EXPECT_EQ(t.storage_free, "1.00 MB");
    // A CE device leaves the family byte at 0, and a reply cut before it is a CE one too.
    r.platform = 0;
    EXPECT_EQ(device_info_texts({}, bytes(r)).operating_system, "CE 6.1, build 7601");
    r.platform = link::kPlatformNt;
    const std::vector<uint8_t> whole = bytes(r);
    EXPECT_EQ(device_info_texts({}, std::span(whole).first(45)).operating_system,
              "CE 6.1, build 7601");
}

TEST(DeviceFacts, NoReplyLeavesTheScreenLinesAndMarksTheRest) {
    const DeviceInfoTexts t = device_info_texts({"Panel", 800, 480, 16}, {});
    EXPECT_EQ(t.video_size, "800 x 480");
    for (const std::string* s :
         {&t.primary_battery, &t.backup_battery, &t.operating_system, &t.cpu, &t.memory_load,
          &t.program_total, &t.program_in_use, &t.program_free, &t.storage_total, &t.storage_in_use,
          &t.storage_free})
        EXPECT_EQ(*s, "Unavailable");
}

// A reply cut short fills the lines whose fields arrived whole and marks the rest, never showing
// zeros for bytes that did not come.
TEST(DeviceFacts, ShortReplyShowsOnlyTheFieldsItHolds) {
    const std::vector<uint8_t> whole = reply();
    const struct {
        size_t length;
        const char* os;
        const char* program_free;
        const char* storage_free;
        const char* cpu;
        const char* primary;
        const char* backup;
        const char* load;
    } cases[] = {
        {11, "Unavailable", "Unavailable", "Unavailable", "Unavailable", "Unavailable",
         "Unavailable", "Unavailable"},
        {12, "CE 5.2, build 1235", "Unavailable", "Unavailable", "Unavailable", "Unavailable",
         "Unavailable", "Unavailable"},
        {19, "CE 5.2, build 1235", "Unavailable", "Unavailable", "Unavailable", "Unavailable",
         "Unavailable", "Unavailable"},
        {20, "CE 5.2, build 1235", "8.00 MB", "Unavailable", "Unavailable", "Unavailable",
         "Unavailable", "Unavailable"},
        {36, "CE 5.2, build 1235", "8.00 MB", "15.00 MB", "Unavailable", "Unavailable",
         "Unavailable", "Unavailable"},
        {40, "CE 5.2, build 1235", "8.00 MB", "15.00 MB", "Intel StrongARM/XScale", "Unavailable",
         "Unavailable", "Unavailable"},
        {41, "CE 5.2, build 1235", "8.00 MB", "15.00 MB", "Intel StrongARM/XScale", "87%",
         "Unavailable", "Unavailable"},
        {44, "CE 5.2, build 1235", "8.00 MB", "15.00 MB", "Intel StrongARM/XScale", "87%", "100%",
         "Unavailable"},
        {45, "CE 5.2, build 1235", "8.00 MB", "15.00 MB", "Intel StrongARM/XScale", "87%", "100%",
         "75%"},
    };
    for (const auto& c : cases) {
        const DeviceInfoTexts t =
            device_info_texts({"d", 1, 1, 8}, std::span(whole).first(c.length));
        EXPECT_EQ(t.operating_system, c.os) << c.length;
        EXPECT_EQ(t.program_free, c.program_free) << c.length;
        EXPECT_EQ(t.program_in_use,
                  std::string(c.program_free) == "Unavailable" ? "Unavailable" : "24.00 MB")
            << c.length;
        EXPECT_EQ(t.storage_free, c.storage_free) << c.length;
        EXPECT_EQ(t.cpu, c.cpu) << c.length;
        EXPECT_EQ(t.primary_battery, c.primary) << c.length;
        EXPECT_EQ(t.backup_battery, c.backup) << c.length;
        EXPECT_EQ(t.memory_load, c.load) << c.length;
    }
    // The power source byte counts only when it arrived: a charging mark after a cut is not shown.
    link::SysInfoReply charging = fields();
    charging.charging = 1;
    const std::vector<uint8_t> b = bytes(charging);
    EXPECT_EQ(device_info_texts({}, std::span(b).first(42)).primary_battery, "87%");
    EXPECT_EQ(device_info_texts({}, std::span(b).first(43)).primary_battery, "87% (charging)");
}

TEST(DeviceFacts, ProgramRowsInRecordOrderWithinTheBytesGiven) {
    std::vector<link::ProgramRecord> list = {{0x1A4, 0x10010, "shell.exe", "Desktop"},
                                             {0x2B0, 0, "service.exe", "ignored title"},
                                             {0x33C, 0x20020, "notes.exe", "Notes"}};
    std::vector<uint8_t> bytes(4 + list.size() * link::kProgramRecordSize);
    ASSERT_EQ(link::encode_program_list(list, bytes), bytes.size());
    const std::span<const uint8_t> records(bytes.data() + 4, bytes.size() - 4);

    const std::vector<ProgramRow> rows = program_rows(records, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].process, "shell.exe");
    EXPECT_EQ(rows[0].window, "Desktop");
    EXPECT_EQ(rows[0].window_handle, 0x10010u);
    EXPECT_EQ(rows[1].window, "<none>");
    EXPECT_EQ(rows[1].process_id, 0x2B0u);
    EXPECT_EQ(rows[2].process, "notes.exe");

    // A count beyond the bytes held reads only the whole records there are.
    EXPECT_EQ(program_rows(records.first(2 * link::kProgramRecordSize + 100), 3).size(), 2u);
    EXPECT_EQ(program_rows(records, 1000).size(), 3u);
    EXPECT_TRUE(program_rows({}, 5).empty());
}

} // namespace
} // namespace orv::client
