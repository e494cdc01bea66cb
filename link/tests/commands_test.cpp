// The command-name table: positions, the catalogue's names, lookups both ways ignoring case.
#include "link/commands.h"

#include <gtest/gtest.h>

namespace orv::link {
namespace {

TEST(CommandNames, TableHas45EntriesInCodeOrder) {
    auto table = command_name_table();
    ASSERT_EQ(table.size(), 45u);
    EXPECT_EQ(table[0], "HELLO");
    EXPECT_EQ(table[44], "NEWFOLDER"); // 0x7C
    EXPECT_EQ(command_name(0x7D), ""); // SETNAME lies beyond the table
    EXPECT_EQ(command_name(0x4F), "");
    EXPECT_EQ(command_name(0x1000 + 0x50), "");
}

TEST(CommandNames, NamesOfTheCatalogue) {
    struct Case {
        uint8_t code;
        const char* name;
    };
    const Case cases[] = {
        {0x54, "MOUSEDOWN"},
        {0x55, "MOUSEUP"},
        {0x56, "KEYDOWN"},
        {0x57, "KEYUP"},
        {0x58, "MOUSEMOVE"},
        {0x59, "LAUNCH"},
        {0x5A, ""},
        {0x5B, "DOUBLECLICK"},
        {0x5C, "GETDEVINFO"},
        {0x5D, "GETPALETTE"},
        {0x5E, "RMOUSEDOWN"},
        {0x5F, "RMOUSEUP"},
        {0x60, "RDOUBLECLICK"},
        {0x61, "SLEEP"},
        {0x62, "GETALTFRAME"},
        {0x64, "PASTE"},
        {0x66, "INPUTBATCH"},
        {0x67, "GETDIR"},
        {0x6B, "READBLOCK"},
        {0x6C, "WRITEBLOCK"},
        {0x6D, "DELETEFILE"},
        {0x6E, "RENAME"},
        {0x6F, "SYSINFO"},
        {0x70, "ACTIVATE"},
        {0x71, "COPY"},
        {0x72, "LOGIN"},
        {0x73, ""},
        {0x74, "RESET"},
        {0x75, "SUSPEND"},
        {0x76, "GETPROCESSES"},
        {0x77, "KILLPROCESS"},
        {0x78, "GETPROGRAMS"},
        {0x79, "SETTAG"},
        {0x7A, "DISCONNECT"},
        {0x7B, "SHELLOPEN"},
        {0x7C, "NEWFOLDER"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(command_name(c.code), c.name) << std::hex << int(c.code);
}

TEST(CommandNames, LookupByNameIgnoresCase) {
    EXPECT_EQ(command_code("mousedown"), kMouseDown);
    EXPECT_EQ(command_code("Sleep"), kSleep);
    EXPECT_EQ(command_code("GetPrograms"), kGetPrograms);
    EXPECT_EQ(command_code("GETALTFRAME"), kGetAltFrame); // shared name: the lower code
    EXPECT_EQ(command_code(""), 0);                       // unnamed entries never match
    EXPECT_EQ(command_code("MOUSEDOWNX"), 0);
    EXPECT_EQ(command_code("ACK"), 0);
}

TEST(CommandNames, EveryNamedEntryRoundTrips) {
    auto table = command_name_table();
    for (size_t k = 0; k < table.size(); ++k) {
        if (table[k].empty() || k == 0x63 - 0x50) continue;
        EXPECT_EQ(command_code(table[k]), 0x50 + k) << table[k];
    }
}

} // namespace
} // namespace orv::link
