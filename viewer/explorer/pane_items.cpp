// Pane items, orders and column texts: see pane_items.h.
#include "viewer/explorer/pane_items.h"

#include <algorithm>
#include <cstdio>

namespace orv::explorer {
namespace {

int fold(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Whole names without regard to ASCII letter case; then byte for byte, so only the same name
// compares equal.
int compare_names(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int d = fold(uint8_t(a[i])) - fold(uint8_t(b[i]));
        if (d) return d;
    }
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The text after the name's last dot; empty when there is none (or the name starts with it).
std::string_view extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot + 1);
}

template <typename T> int three_way(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int group(const PaneItem& i) {
    return i.drive >= 0 ? 0 : (i.folder ? 1 : 2);
}

} // namespace

std::optional<SortKey> sort_key_from_command(int id) {
    if (id < kFirstSortCommand || id > kFirstSortCommand + 3) return std::nullopt;
    return SortKey(id - kFirstSortCommand);
}

const char* sort_key_caption(SortKey key) {
    switch (key) {
    case SortKey::name:
        return "Name";
    case SortKey::date:
        return "Date";
    case SortKey::size:
        return "Size";
    case SortKey::type:
        return "Type";
    }
    return "Name";
}

PaneItem pane_item(const link::DirEntry& e) {
    PaneItem i;
    i.name = e.name;
    i.folder = (e.attributes & link::kAttributeDirectory) != 0;
    i.size = i.folder ? 0 : e.size;
    i.write_time = (uint64_t(e.write_time_high) << 32) | e.write_time_low;
    return i;
}

int compare_items(const PaneItem& a, const PaneItem& b, SortKey key) {
    if (int d = three_way(group(a), group(b))) return d;
    if (a.drive >= 0) return three_way(a.drive, b.drive);
    int d = 0;
    switch (key) {
    case SortKey::name:
        break;
    case SortKey::date:
        d = three_way(a.write_time, b.write_time);
        break;
    case SortKey::size:
        d = three_way(a.size, b.size);
        break;
    case SortKey::type:
        d = compare_names(extension(a.name), extension(b.name));
        break;
    }
    return d ? d : compare_names(a.name, b.name);
}

void sort_items(std::vector<PaneItem>& items, SortKey key) {
    std::sort(items.begin(), items.end(),
              [key](const PaneItem& a, const PaneItem& b) { return compare_items(a, b, key) < 0; });
}

std::string size_text(uint64_t bytes) {
    char text[32];
    if (bytes == 0) return "0";
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%uB", unsigned(bytes));
    else if (bytes < 1048576)
        std::snprintf(text, sizeof text, "%u.%uK", unsigned(bytes / 1024),
                      unsigned(bytes % 1024 * 10 / 1024));
    else
        std::snprintf(text, sizeof text, "%llu.%uM",
                      static_cast<unsigned long long>(bytes / 1048576),
                      unsigned(bytes % 1048576 * 10 / 1048576));
    return text;
}

std::string date_text(uint64_t filetime) {
    if (filetime == 0) return {};
    // Days since 1970-01-01, then the civil date (proleptic Gregorian, days to year/month/day).
    const int64_t days = int64_t(filetime / 864000000000ULL) - 134774;
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[40]; // room for any int the compiler cannot rule out
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, int(year % 100));
    return text;
}

} // namespace orv::explorer
