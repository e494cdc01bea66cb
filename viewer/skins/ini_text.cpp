// Profile-function lookups over INI text; see ini_text.h for the rules kept.
#include "viewer/skins/ini_text.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace orv::skins {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

std::optional<std::string_view> IniText::find(std::string_view section,
                                              std::string_view key) const {
    section = trim(section);
    key = trim(key);
    std::string_view rest(text_);
    bool in_section = false, seen_section = false;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Only the first section of a name is searched, as the profile calls do.
            if (in_section) return std::nullopt;
            const size_t close = line.find(']');
            const std::string_view name =
                trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            in_section = !seen_section && same_name(name, section);
            seen_section = seen_section || in_section;
            continue;
        }
        if (!in_section) continue;
        const size_t eq = line.find('=');
        const std::string_view name = trim(line.substr(0, eq));
        if (!same_name(name, key)) continue;
        if (eq == std::string_view::npos) return std::string_view();
        return unquote(trim(line.substr(eq + 1)));
    }
    return std::nullopt;
}

std::string IniText::get_string(std::string_view section, std::string_view key,
                                std::string_view fallback, size_t capacity) const {
    const std::string_view value = find(section, key).value_or(fallback);
    if (capacity == 0) return std::string();
    return std::string(value.substr(0, capacity - 1));
}

int profile_int(std::string_view v) {
    size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    unsigned base = 10;
    if (i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Wraps like the 32-bit profile call instead of overflowing.
    uint32_t n = 0;
    for (; i < v.size(); ++i) {
        const char c = lower(v[i]);
        unsigned d;
        if (c >= '0' && c <= '9')
            d = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = unsigned(c - 'a' + 10);
        else
            break;
        n = n * base + d;
    }
    if (negative) n = 0u - n;
    return int32_t(n);
}

int IniText::get_int(std::string_view section, std::string_view key, int fallback) const {
    const auto value = find(section, key);
    return value ? profile_int(*value) : fallback;
}

IniText read_ini_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return IniText();
    std::string text;
    char buffer[4096];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, size_t(in.gcount()));
        if (text.size() > kMaxIniBytes) return IniText();
    }
    return IniText(std::move(text));
}

} // namespace orv::skins
