// Pane orders and column texts.
#include "viewer/explorer/pane_items.h"

#include <gtest/gtest.h>

namespace orv::explorer {
namespace {

PaneItem file(std::string name, uint64_t size = 0, uint64_t time = 0) {
    PaneItem i;
    i.name = std::move(name);
    i.size = size;
    i.write_time = time;
    return i;
}
PaneItem folder(std::string name) {
    PaneItem i = file(std::move(name));
    i.folder = true;
    return i;
}

std::vector<std::string> names_sorted(std::vector<PaneItem> items, SortKey key) {
    sort_items(items, key);
    std::vector<std::string> out;
    for (const PaneItem& i : items)
        out.push_back(i.name);
    return out;
}

TEST(PaneOrder, EveryKeyPutsFoldersFirstAndOrdersByWholeNamesOnTies) {
    const std::vector<PaneItem> items = {
        file("report2.txt", 500, 30), file("Report10.txt", 100, 10),
        file("report1.txt", 500, 20), folder("zeta"),
        file("notes.doc", 900, 40),   folder("Alpha"),
        file("README", 100, 10),      file("report1.TXT", 500, 20),
    };
    struct Case {
        SortKey key;
        std::vector<std::string> order;
    } cases[] = {
        {SortKey::name,
         {"Alpha", "zeta", "notes.doc", "README", "report1.TXT", "report1.txt", "Report10.txt",
          "report2.txt"}},
        {SortKey::date,
         {"Alpha", "zeta", "README", "Report10.txt", "report1.TXT", "report1.txt", "report2.txt",
          "notes.doc"}},
        {SortKey::size,
         {"Alpha", "zeta", "README", "Report10.txt", "report1.TXT", "report1.txt", "report2.txt",
          "notes.doc"}},
        {SortKey::type,
         {"Alpha", "zeta", "README", "notes.doc", "report1.TXT", "report1.txt", "Report10.txt",
          "report2.txt"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(names_sorted(items, c.key), c.order) << sort_key_caption(c.key);
}

TEST(PaneOrder, DrivesComeFirstByLetterAndSortCommandsMapToKeys) {
    PaneItem c = folder("C:\\"), a = folder("A:\\");
    c.drive = 2;
    a.drive = 0;
    EXPECT_EQ(names_sorted({c, folder("B"), a}, SortKey::size),
              (std::vector<std::string>{"A:\\", "C:\\", "B"}));
    EXPECT_EQ(sort_key_from_command(7200), SortKey::name);
    EXPECT_EQ(sort_key_from_command(7203), SortKey::type);
    EXPECT_FALSE(sort_key_from_command(7204));
    EXPECT_FALSE(sort_key_from_command(7199));
    EXPECT_STREQ(sort_key_caption(SortKey::date), "Date");
}

TEST(PaneItem, FromADeviceRecord) {
    link::DirEntry e;
    e.attributes = link::kAttributeDirectory;
    e.size = 77;
    e.write_time_low = 0x89ABCDEF;
    e.write_time_high = 0x01234567;
    e.name = "Windows";
    const PaneItem i = pane_item(e);
    EXPECT_TRUE(i.folder);
    EXPECT_EQ(i.size, 0u);
    EXPECT_EQ(i.write_time, 0x0123456789ABCDEFull);
    EXPECT_EQ(i.name, "Windows");
}

TEST(ColumnTexts, SizeShowsOneDigitAfterThePoint) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"},          {1, "1B"},         {1023, "1023B"},         {1024, "1.0K"},
        {1126, "1.0K"},    {1127, "1.1K"},    {2047, "1.9K"},          {1048575, "1023.9K"},
        {1048576, "1.0M"}, {1572864, "1.5M"}, {2147483647, "2047.9M"}, {5368709120ull, "5120.0M"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(ColumnTexts, DateIsMonthDayYear) {
    // FILETIME ticks of midnight at the given day.
    auto ft = [](int64_t unix_days) { return uint64_t(unix_days + 134774) * 864000000000ULL; };
    const std::pair<uint64_t, const char*> cases[] = {
        {ft(0), "01/01/70"},                       // 1970-01-01
        {ft(11016), "02/29/00"},                   // 2000-02-29
        {ft(20801) + 863999999999ULL, "12/14/26"}, // 2026-12-14, last tick of the day
        {ft(-134774) + 1, "01/01/01"},             // 1601-01-01, FILETIME's first day
        {ft(47482), "01/01/00"},                   // 2100-01-01
    };
    for (const auto& [time, text] : cases)
        EXPECT_EQ(date_text(time), text) << time;
    EXPECT_EQ(date_text(0), "");
}

} // namespace
} // namespace orv::explorer
