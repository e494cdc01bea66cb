// What the explorer's panes show and how they order it, without any window: one item per listed
// drive, folder or file; the orders of the sort menu; the Size and Date column texts.
//
// Every order puts drives first (by letter), then folders, then files, and within each group
// compares by the chosen key and then by the whole name without regard to letter case, so two
// names that agree in their first characters still have a fixed order and a refill shows the
// same order every time. Pure functions; any thread may call them.
#pragma once

#include "link/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::explorer {

// The sort menu's entries, in menu order (identifiers 7200 to 7203).
enum class SortKey : uint8_t { name = 0, date = 1, size = 2, type = 3 };
inline constexpr int kFirstSortCommand = 7200;

std::optional<SortKey> sort_key_from_command(int id);
// The sort button's caption: "Name", "Date", "Size" or "Type".
const char* sort_key_caption(SortKey key);

struct PaneItem {
    std::string name;
    bool folder = false;
    int drive = -1;          // 0 for A to 25 for Z on the PC's drive list; -1 otherwise
    uint64_t size = 0;       // files only
    uint64_t write_time = 0; // last write, 100 ns units since 1601 (FILETIME); 0 when not known
};

// A device listing's record as a pane item.
PaneItem pane_item(const link::DirEntry& e);

// Negative, zero or positive as a orders before, with or after b under `key`; zero only for
// items whose names are byte for byte the same.
int compare_items(const PaneItem& a, const PaneItem& b, SortKey key);
void sort_items(std::vector<PaneItem>& items, SortKey key);

// Size column: "0", "%uB" below 1024, else kilobytes or megabytes with one digit after the
// point (tenths, rounded down): 1024 shows as 1.0K, 2047 as 1.9K, 1048576 as 1.0M.
std::string size_text(uint64_t bytes);
// Date column: month/day/year with two digits each, from a FILETIME as it is (no conversion to
// local time); empty for 0.
std::string date_text(uint64_t filetime);

} // namespace orv::explorer
